/*
 * Tells when a window has been put in the scratchpad of sway or i3, by talking to the window
 * manager over its control socket. WatchSwayScratchpad finds the socket, subscribes to window
 * events and hands the connection to a ScratchpadWatch, which lives on the Qt event loop. An event
 * only hints at a change: each fitting move leads to InSwayScratchpad, which fetches the whole
 * layout tree and looks for the window there. That query uses a connection of its own, so its
 * answer can't get mixed up with the stream of events.
 */
#include "platform/frontend/qt/SwayWindow.h"

#include "platform/frontend/qt/X11Window.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QWidget>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace scenara {
namespace {

// The control protocol of i3, which sway speaks too: each message is "i3-ipc", the payload's length
// and the message's type (both 32-bit, in the machine's order), then the payload.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 bytes of magic, 4 of length and 4 of type: 14 bytes before the payload.
constexpr std::size_t kHeader = sizeof kMagic + 8;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kGetTree = 4;
// The protocol sets the top bit of the type on events, which tells them from replies; the low bits
// number the event.
constexpr std::uint32_t kWindowEvent = 0x80000003u;
constexpr char kScratchpad[] = "__i3_scratch";

// Gives a connected, blocking socket that the caller must close, or -1.
int Connect(const char* path) {
    sockaddr_un address{};
    // The length must be strictly less than the array's, since strcpy below also writes the
    // terminating null.
    if (!path || std::strlen(path) >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Send(int fd, std::uint32_t type, const QByteArray& payload) {
    QByteArray message(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    // A stream socket may take only part of the message, so the loop goes on from the first unsent
    // byte. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
    // end the program.
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(fd, message.constData() + sent,
                                 static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// The first whole message in `buffer`, taken out of it: its type and payload.
bool TakeMessage(QByteArray& buffer, std::uint32_t& type, QByteArray& payload) {
    if (static_cast<std::size_t>(buffer.size()) < kHeader)
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer.constData() + sizeof kMagic, 4);
    std::memcpy(&type, buffer.constData() + sizeof kMagic + 4, 4);
    // A message that is still incomplete stays in the buffer untouched, for a later call with more
    // bytes. With a payload of 10 bytes, nothing is taken until 14 + 10 = 24 bytes are there.
    if (static_cast<std::size_t>(buffer.size()) < kHeader + length)
        return false;
    payload = buffer.mid(static_cast<qsizetype>(kHeader), static_cast<qsizetype>(length));
    buffer.remove(0, static_cast<qsizetype>(kHeader + length));
    return true;
}

// Reads on a blocking exchange until a whole message is in `buffer`, for a second at most; what
// came after it stays in `buffer`.
bool ReadMessage(int fd, QByteArray& buffer, std::uint32_t& type, QByteArray& payload) {
    char chunk[65536];
    while (!TakeMessage(buffer, type, payload)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            return false;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer.append(chunk, n);
    }
    return true;
}

// Searches the node itself and all below it, tiled and floating. A container without an X window
// has no number under "window", so it reads as -1 and matches no id; a 32-bit X id fits a double
// exactly, so comparing with == is sound.
bool Holds(const QJsonObject& node, double window) {
    if (node.value(QStringLiteral("window")).toDouble(-1) == window)
        return true;
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(key)).toArray()) {
            if (Holds(child.toObject(), window))
                return true;
        }
    }
    return false;
}

// Goes down through "nodes" to the scratchpad's workspace and only there looks for the window, so
// a window on an ordinary workspace gives false.
bool ScratchpadHolds(const QJsonObject& node, double window) {
    if (node.value(QStringLiteral("type")).toString() == QLatin1String("workspace") &&
        node.value(QStringLiteral("name")).toString() == QLatin1String(kScratchpad))
        return Holds(node, window);
    for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray()) {
        if (ScratchpadHolds(child.toObject(), window))
            return true;
    }
    return false;
}

// Owns the subscribed connection from construction on and closes it when destroyed.
class ScratchpadWatch final {
  public:
    // `pending`: what sway sent after its answer to the subscription.
    ScratchpadWatch(int fd, std::string path, unsigned long window, std::function<void()> putAway,
                    QByteArray pending)
        : fd_(fd),
          path_(std::move(path)),
          window_(window),
          putAway_(std::move(putAway)),
          notifier_(fd, QSocketNotifier::Read),
          buffer_(std::move(pending)) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { Read(); });
        // The notifier fires only for bytes still in the socket, so messages already read need a
        // push of their own. It is queued so that putAway doesn't run before the caller has
        // received the watch, and it is dropped if the notifier is destroyed first.
        if (!buffer_.isEmpty())
            QMetaObject::invokeMethod(
                &notifier_, [this] { Handle(); }, Qt::QueuedConnection);
    }
    ~ScratchpadWatch() { ::close(fd_); }
    ScratchpadWatch(const ScratchpadWatch&) = delete;
    ScratchpadWatch& operator=(const ScratchpadWatch&) = delete;

  private:
    void Read() {
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            // A socket at its end stays readable, so an enabled notifier would fire without pause.
            notifier_.setEnabled(false);  // sway has gone
            return;
        }
        buffer_.append(chunk, n);
        Handle();
    }

    void Handle() {
        std::uint32_t type = 0;
        QByteArray payload;
        // One read can bring several messages, or the end of one and the start of the next. The
        // checks run from cheap to costly: the tree is fetched, which blocks, only for a move that
        // concerns this window.
        while (TakeMessage(buffer_, type, payload)) {
            if (type == kWindowEvent && Concerns(payload) &&
                InSwayScratchpad(path_.c_str(), window_) && putAway_)
                putAway_();
        }
    }

    // A move of this window, unless it is said to stay in sight (sway tells, i3 does not). i3
    // names the floating container that holds the window.
    bool Concerns(const QByteArray& payload) const {
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        if (event.value(QStringLiteral("change")).toString() != QLatin1String("move"))
            return false;
        const QJsonObject container = event.value(QStringLiteral("container")).toObject();
        // Without a "visible" field the window counts as possibly hidden, and the tree query
        // decides.
        return Holds(container, static_cast<double>(window_)) &&
               !container.value(QStringLiteral("visible")).toBool(false);
    }

    int fd_;
    std::string path_;
    unsigned long window_;
    std::function<void()> putAway_;
    QSocketNotifier notifier_;
    QByteArray buffer_;
};

}  // namespace

bool InSwayScratchpad(const char* socketPath, unsigned long window) {
    const int fd = Connect(socketPath);
    if (fd < 0)
        return false;
    std::uint32_t type = 0;
    QByteArray buffer, tree;
    const bool read =
        Send(fd, kGetTree, {}) && ReadMessage(fd, buffer, type, tree) && type == kGetTree;
    ::close(fd);
    return read &&
           ScratchpadHolds(QJsonDocument::fromJson(tree).object(), static_cast<double>(window));
}

// An empty result means that no socket was found; a variable set to an empty string counts as
// unset.
std::string ScratchpadSocket() {
    for (const char* variable : {"SWAYSOCK", "I3SOCK"}) {
        const char* path = std::getenv(variable);
        if (path && *path)
            return path;
    }
    // i3 names its socket on the root window too, for programs that are not its children.
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return {};
    const xcb_atom_t name = XcbAtom(c, "I3_SOCKET_PATH");
    if (name == XCB_ATOM_NONE)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::string path;
    // The length is counted in units of 4 bytes, so up to 4096 bytes are read. A missing property
    // comes back with format 0 and leaves the path empty.
    const auto cookie = xcb_get_property(c, 0, root, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 8)
            path.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        free(reply);
    }
    return path;
}

// The watch lasts as long as the returned pointer or a copy of it; null means that there is
// nothing to watch.
std::shared_ptr<void> WatchSwayScratchpad(QWidget& window, std::function<void()> putAway) {
    const std::string path = ScratchpadSocket();
    if (path.empty())
        return nullptr;
    const int fd = Connect(path.c_str());
    if (fd < 0)
        return nullptr;
    std::uint32_t type = 0;
    QByteArray buffer, reply;
    if (!Send(fd, kSubscribe, QByteArrayLiteral("[\"window\"]")) ||
        !ReadMessage(fd, buffer, type, reply) || type != kSubscribe ||
        !QJsonDocument::fromJson(reply).object().value(QStringLiteral("success")).toBool()) {
        ::close(fd);
        return nullptr;
    }
    // winId() makes the native window if there is none yet. Events that arrived along with the
    // subscription's reply are still in the buffer and go to the watch.
    return std::make_shared<ScratchpadWatch>(fd, path, static_cast<unsigned long>(window.winId()),
                                             std::move(putAway), std::move(buffer));
}

}  // namespace scenara
