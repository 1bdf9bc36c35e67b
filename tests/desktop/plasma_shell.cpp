// A stand-in for plasmashell on a private session bus: it owns org.kde.plasmashell, keeps every
// script that /PlasmaShell evaluateScript receives in the file named by its first argument, and
// answers as its second argument says: "answer" (an empty string), "error" (a D-Bus error) or
// "silent" (never). It prints "ready" once the name is its own.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// OnBus exports interfaces[0] of this tree, so the interface has to stay the first one. The "(&s)"
// and "(s)" formats in OnCall match the single string argument in each direction and must change
// together with it.
constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.kde.PlasmaShell'>"
    "    <method name='evaluateScript'>"
    "      <arg type='s' name='script' direction='in'/>"
    "      <arg type='s' name='output' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// State that the bus callbacks share through their data pointer. It lives on main's stack, and
// main releases what it points to only after the loop has ended.
struct Shell {
    std::string recordFile;
    std::string mode;
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* node = nullptr;
    // Holds a reference to each call left without a reply in silent mode, until main drops them at
    // exit.
    GSList* unanswered = nullptr;
};

// Records the script before it replies, so a caller that has its reply can read the file at once.
// Each call replaces the file's contents: after two calls it holds the second script alone.
void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (std::strcmp(method, "evaluateScript") != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        return;
    }
    const gchar* script = nullptr;
    // The "&" borrows the string from parameters instead of copying it, so script must not be
    // freed here.
    g_variant_get(parameters, "(&s)", &script);
    GError* error = nullptr;
    // The length -1 means up to the terminating zero. A failed write is only reported on stderr,
    // and the reply still follows the mode.
    if (!g_file_set_contents(shell->recordFile.c_str(), script, -1, &error)) {
        std::fprintf(stderr, "cannot record the script: %s\n", error->message);
        g_error_free(error);
    }
    if (shell->mode == "silent") {
        shell->unanswered = g_slist_prepend(shell->unanswered, g_object_ref(invocation));
    } else if (shell->mode == "error") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "Error: the script failed");
    } else {
        // Main does not check the mode, so any word other than "silent" and "error" also ends up
        // here.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", ""));
    }
}

void OnBus(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    GError* error = nullptr;
    // GIO calls this handler before it requests the name, so the object is already exported when a
    // client first sees the name owned. A result of 0 means the registration failed.
    if (g_dbus_connection_register_object(connection, "/PlasmaShell", shell->node->interfaces[0],
                                          &vtable, shell, nullptr, &error) == 0) {
        std::fprintf(stderr, "cannot export /PlasmaShell: %s\n", error->message);
        g_error_free(error);
        g_main_loop_quit(shell->loop);
    }
}

void OnName(GDBusConnection*, const gchar*, gpointer) {
    // Flushed at once because stdout is block-buffered when it is a pipe, and a test waiting for
    // this word would otherwise hang.
    std::printf("ready\n");
    std::fflush(stdout);
}

// Runs when the name already has an owner, since DO_NOT_QUEUE refuses to wait for it, when the
// name is taken away later, and when there is no session bus at all.
void OnNameLost(GDBusConnection*, const gchar*, gpointer data) {
    std::fprintf(stderr, "org.kde.plasmashell is not ours\n");
    g_main_loop_quit(static_cast<Shell*>(data)->loop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RECORD-FILE answer|error|silent\n", argv[0]);
        return 2;
    }
    Shell shell{argv[1], argv[2]};
    shell.loop = g_main_loop_new(nullptr, FALSE);
    shell.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Ends when the test closes its standard input or kills it.
    GIOChannel* input = g_io_channel_unix_new(0);
    // A null encoding makes the channel binary, so bytes that are not UTF-8 do not end the program
    // as a read error.
    g_io_channel_set_encoding(input, nullptr, nullptr);
    // HUP is watched along with IN because a closed pipe may report only that. Whatever arrives is
    // read and thrown away; only end of file or an error stops the loop.
    g_io_add_watch(
        input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](GIOChannel* channel, GIOCondition, gpointer loop) -> gboolean {
            gchar buffer[64];
            gsize n = 0;
            const GIOStatus status =
                g_io_channel_read_chars(channel, buffer, sizeof buffer, &n, nullptr);
            if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        shell.loop);
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.plasmashell",
                                       G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, OnBus, OnName,
                                       OnNameLost, &shell, nullptr);
    g_main_loop_run(shell.loop);
    // The name is given up before the objects that the callbacks use are released.
    g_bus_unown_name(owner);
    g_slist_free_full(shell.unanswered, g_object_unref);
    g_io_channel_unref(input);
    g_dbus_node_info_unref(shell.node);
    g_main_loop_unref(shell.loop);
    return 0;
}
