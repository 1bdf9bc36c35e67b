// WmStandIn: a small window manager for the tests, which lists the actions it allows on each
// window in _NET_WM_ALLOWED_ACTIONS, the way the desktops' own window managers do, so that a
// program can be tested against their rules without running them.
//
//   WmStandIn [--no-minimize-when-skip-taskbar] [--like-awesome]
//
// It maps what asks to be mapped, without frames, lists its windows in _NET_CLIENT_LIST and
// _NET_CLIENT_LIST_STACKING, keeps their _NET_WM_STATE as asked through the root window,
// activates on _NET_ACTIVE_WINDOW and minimises on WM_CHANGE_STATE (IconicState) when it allows
// that. With --no-minimize-when-skip-taskbar it offers no minimise for a window that skips the
// taskbar, as mutter and muffin do; without it, it always does, as KWin, marco and openbox do.
// With --like-awesome it leaves a withdrawn window's _NET_WM_STATE as it was (hidden, when the
// window was minimised) and minimises at once a window that asks to be mapped hidden, as
// awesome does. It says on standard error when a window asks to be mapped hidden.
// It prints "managing" once it owns the screen.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Shared by every function here, and set in main before the first of them runs. Requests on it are
// buffered by xcb; the flush at the end of each turn of main's event loop sends them.
xcb_connection_t* c = nullptr;
xcb_window_t root = 0;
bool dropMinimizeWhenSkipTaskbar = false;
bool likeAwesome = false;

// Waits for the server's reply, so each name costs a round trip. The 0 makes the server create an
// atom that does not exist yet; only a failed request gives XCB_ATOM_NONE.
xcb_atom_t Atom(const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// main fills this by position, with the names in this same order. The members share one type, so a
// swapped or inserted one would still compile and quietly use the wrong atom.
struct Atoms {
    xcb_atom_t wmState, wmChangeState, netSupported, netCheck, netWmName, utf8, clientList,
        stacking, netWmState, skipTaskbar, skipPager, hidden, allowed, actMove, actResize,
        actMinimize, actClose, activeWindow;
} A;

// The states are those the client asked for. Whether the window is minimised is kept in iconic
// alone, and Publish derives the hidden state from it, whatever the vector holds.
struct Client {
    std::vector<xcb_atom_t> states;
    bool iconic = false;
};
// Looking a window up with [] adds it, which only Map wants; the other handlers test count()
// first, so that a message about a foreign window does not make it a managed one.
std::map<xcb_window_t, Client> clients;
// A minimised window keeps its place here; only withdrawal or destruction takes it out.
std::vector<xcb_window_t> order;        // managed and not withdrawn, bottom to top
std::map<xcb_window_t, int> ownUnmaps;  // unmaps this program made, not the client

void SetAtoms(xcb_window_t w, xcb_atom_t property, const std::vector<xcb_atom_t>& atoms) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

// Returns an empty list when the property is missing or of another type. The length comes in
// bytes, so three atoms are 12 bytes and 12 / 4 gives 3; the request reads 1024 atoms at most.
std::vector<xcb_atom_t> GetAtoms(xcb_window_t w, xcb_atom_t property) {
    std::vector<xcb_atom_t> atoms;
    const auto cookie = xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    return atoms;
}

bool Has(const std::vector<xcb_atom_t>& atoms, xcb_atom_t a) {
    return std::find(atoms.begin(), atoms.end(), a) != atoms.end();
}

// Asked both when the allowed actions are published and when a minimise is requested, so that what
// is announced and what is done agree.
bool MayMinimize(const Client& client) {
    return !(dropMinimizeWhenSkipTaskbar && Has(client.states, A.skipTaskbar));
}

// Rewrites both properties from the client's record, so it has to follow each change of states or
// iconic. With skip-taskbar asked for and the window minimised, the state becomes skip-taskbar and
// hidden; minimise is among the allowed actions unless dropMinimizeWhenSkipTaskbar is set.
void Publish(xcb_window_t w) {
    Client& client = clients[w];
    std::vector<xcb_atom_t> states = client.states;
    states.erase(std::remove(states.begin(), states.end(), A.hidden), states.end());
    if (client.iconic)
        states.push_back(A.hidden);
    SetAtoms(w, A.netWmState, states);
    std::vector<xcb_atom_t> allowed = {A.actMove, A.actResize, A.actClose};
    if (MayMinimize(client))
        allowed.push_back(A.actMinimize);
    SetAtoms(w, A.allowed, allowed);
}

void PublishLists() {
    std::vector<xcb_window_t> list(order.begin(), order.end());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, A.clientList, XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(list.size()), list.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, A.stacking, XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(list.size()), list.data());
}

// The property holds two 32-bit values, the state and an icon window, here none; its type is the
// WM_STATE atom itself.
void SetWmState(xcb_window_t w, std::uint32_t state) {
    const std::uint32_t value[2] = {state, XCB_NONE};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, A.wmState, A.wmState, 32, 2, value);
}

// Also how a new window enters the list: removing it first keeps it there once. The root's lists
// are not updated here, so callers follow with PublishLists.
void Raise(xcb_window_t w) {
    order.erase(std::remove(order.begin(), order.end(), w), order.end());
    order.push_back(w);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void Iconify(xcb_window_t w);

void Map(xcb_window_t w) {
    // Has to be read before the next line, which creates the entry.
    const bool known = clients.count(w) != 0;
    Client& client = clients[w];
    bool askedHidden = false;
    // A minimised window being restored keeps its recorded states. Its property then contains the
    // hidden state Publish wrote, and reading that back would look like a request to be mapped
    // hidden.
    if (!known || !client.iconic) {
        client.states = GetAtoms(w, A.netWmState);  // what the client asked for before mapping
        askedHidden = Has(client.states, A.hidden);
        if (askedHidden)
            std::fprintf(stderr, "WmStandIn: window 0x%x asked to be mapped hidden\n", w);
        client.states.erase(std::remove(client.states.begin(), client.states.end(), A.hidden),
                            client.states.end());
    }
    client.iconic = false;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    // The redirect on the root does not apply to the program that selected it, so this really maps
    // the window instead of coming back as another request.
    xcb_map_window(c, w);
    SetWmState(w, 1);  // NormalState
    Publish(w);
    Raise(w);
    PublishLists();
    // Comes last because Iconify needs a mapped window whose iconic flag is clear. A window
    // withdrawn while minimised gets here if its old property, still saying hidden, was left alone
    // by the client.
    if (likeAwesome && askedHidden)
        Iconify(w);
}

void Iconify(xcb_window_t w) {
    Client& client = clients[w];
    // Unmapping an unmapped window produces no event. Without the iconic test a second call would
    // leave a count in ownUnmaps that swallows the client's own unmap later.
    if (client.iconic || !MayMinimize(client))
        return;
    client.iconic = true;
    // An unmap event does not say who caused it. The count goes to 1 here and back to 0 when the
    // event arrives, and the client stays managed; the next unmap is taken as a withdrawal.
    ++ownUnmaps[w];
    xcb_unmap_window(c, w);
    SetWmState(w, 3);  // IconicState
    Publish(w);
}

void Withdraw(xcb_window_t w) {
    clients.erase(w);
    order.erase(std::remove(order.begin(), order.end(), w), order.end());
    SetWmState(w, 0);  // WithdrawnState
    // Deleting the property makes the next mapping start from only what the client sets anew;
    // kept, it is read again by Map, hidden state included.
    if (!likeAwesome)
        xcb_delete_property(c, w, A.netWmState);
    xcb_delete_property(c, w, A.allowed);
    PublishLists();
}

// Action 1 adds and 2 toggles; any other value, such as 0, removes. Toggling a state already held
// gives want false, so it is only erased. Erasing before adding prevents duplicates.
void ChangeStates(xcb_window_t w, std::uint32_t action, xcb_atom_t a) {
    if (a == XCB_ATOM_NONE)
        return;
    std::vector<xcb_atom_t>& states = clients[w].states;
    const bool had = Has(states, a);
    const bool want = action == 1 || (action == 2 && !had);
    states.erase(std::remove(states.begin(), states.end(), a), states.end());
    if (want)
        states.push_back(a);
}

void OnClientMessage(const xcb_client_message_event_t& m) {
    const xcb_window_t w = m.window;
    if (m.type == A.activeWindow) {
        // A minimised window is left alone: it is unmapped, and the server refuses input focus to
        // a window that is not viewable. It returns through a map request.
        if (clients.count(w) && !clients[w].iconic) {
            Raise(w);
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, A.activeWindow, XCB_ATOM_WINDOW, 32,
                                1, &w);
            PublishLists();
        }
    } else if (m.type == A.netWmState && clients.count(w)) {
        // One message can change two states; an unused second slot is 0, which ChangeStates
        // ignores.
        ChangeStates(w, m.data.data32[0], m.data.data32[1]);
        ChangeStates(w, m.data.data32[0], m.data.data32[2]);
        Publish(w);
    } else if (m.type == A.wmChangeState && m.data.data32[0] == 3 && clients.count(w)) {
        Iconify(w);
    }
}

bool TakeScreen() {
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The server lets one client at a time select the redirect on a window, so an error here is
    // how a running window manager shows itself. The request is checked in order to learn that
    // before going on.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::free(error);
        std::fprintf(stderr, "WmStandIn: another window manager runs\n");
        return false;
    }
    const xcb_window_t check = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, check, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "WmStandIn";
    // The root and the check window both name the check window. It vanishes with this program's
    // connection, so a value left on the root can be told from a live one.
    for (xcb_window_t w : {root, check})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, A.netCheck, XCB_ATOM_WINDOW, 32, 1,
                            &check);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, A.netWmName, A.utf8, 8, sizeof name - 1,
                        name);
    SetAtoms(root, A.netSupported,
             {A.netCheck, A.netWmName, A.clientList, A.stacking, A.netWmState, A.skipTaskbar,
              A.skipPager, A.hidden, A.allowed, A.actMove, A.actResize, A.actMinimize, A.actClose,
              A.activeWindow});
    PublishLists();
    xcb_flush(c);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-minimize-when-skip-taskbar") == 0) {
            dropMinimizeWhenSkipTaskbar = true;
        } else if (std::strcmp(argv[i], "--like-awesome") == 0) {
            likeAwesome = true;
        } else {
            std::fprintf(stderr,
                         "usage: WmStandIn [--no-minimize-when-skip-taskbar] [--like-awesome]\n");
            return 2;
        }
    }
    c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // instead of testing for null.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "WmStandIn: cannot open the display\n");
        return 1;
    }
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    A = {Atom("WM_STATE"),
         Atom("WM_CHANGE_STATE"),
         Atom("_NET_SUPPORTED"),
         Atom("_NET_SUPPORTING_WM_CHECK"),
         Atom("_NET_WM_NAME"),
         Atom("UTF8_STRING"),
         Atom("_NET_CLIENT_LIST"),
         Atom("_NET_CLIENT_LIST_STACKING"),
         Atom("_NET_WM_STATE"),
         Atom("_NET_WM_STATE_SKIP_TASKBAR"),
         Atom("_NET_WM_STATE_SKIP_PAGER"),
         Atom("_NET_WM_STATE_HIDDEN"),
         Atom("_NET_WM_ALLOWED_ACTIONS"),
         Atom("_NET_WM_ACTION_MOVE"),
         Atom("_NET_WM_ACTION_RESIZE"),
         Atom("_NET_WM_ACTION_MINIMIZE"),
         Atom("_NET_WM_ACTION_CLOSE"),
         Atom("_NET_ACTIVE_WINDOW")};
    if (!TakeScreen())
        return 1;
    std::printf("managing\n");
    // Output to a pipe is held back until the buffer fills, so a parent waiting for this line
    // would not get it without the flush.
    std::fflush(stdout);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // Masks off the bit that marks events sent by a client, so a sent unmap is handled like a
        // real one: 0x92 becomes 0x12. That is how a client withdraws a window already unmapped by
        // minimising. Errors arrive as type 0 and fall to the default, for instance when a window
        // died before a request reached it.
        switch (event->response_type & 0x7F) {
            case XCB_MAP_REQUEST:
                Map(reinterpret_cast<xcb_map_request_event_t*>(event)->window);
                break;
            case XCB_CONFIGURE_REQUEST: {
                const auto* r = reinterpret_cast<xcb_configure_request_event_t*>(event);
                std::vector<std::uint32_t> values;
                std::uint16_t mask = 0;
                const std::pair<std::uint16_t, std::uint32_t> fields[] = {
                    {XCB_CONFIG_WINDOW_X, static_cast<std::uint32_t>(r->x)},
                    {XCB_CONFIG_WINDOW_Y, static_cast<std::uint32_t>(r->y)},
                    {XCB_CONFIG_WINDOW_WIDTH, r->width},
                    {XCB_CONFIG_WINDOW_HEIGHT, r->height},
                    {XCB_CONFIG_WINDOW_BORDER_WIDTH, r->border_width}};
                // The server expects values in ascending order of their mask bits, which is the
                // order of the table: a request for width and height gives mask 4 + 8 = 12 and two
                // values. Stacking requests are not passed on, so order keeps matching the screen.
                for (const auto& [bit, value] : fields) {
                    if (r->value_mask & bit) {
                        mask |= bit;
                        values.push_back(value);
                    }
                }
                xcb_configure_window(c, r->window, mask, values.data());
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                const xcb_window_t w = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
                auto own = ownUnmaps.find(w);
                if (own != ownUnmaps.end() && own->second > 0) {
                    --own->second;
                } else if (clients.count(w)) {
                    Withdraw(w);  // the client hid the window itself
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const xcb_window_t w = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                clients.erase(w);
                // Window ids can be used again, and a leftover count would hide the first unmap of
                // a new window with the same id.
                ownUnmaps.erase(w);
                order.erase(std::remove(order.begin(), order.end(), w), order.end());
                PublishLists();
                break;
            }
            case XCB_CLIENT_MESSAGE:
                OnClientMessage(*reinterpret_cast<xcb_client_message_event_t*>(event));
                break;
            default:
                break;
        }
        std::free(event);
        xcb_flush(c);
    }
    return 0;
}
