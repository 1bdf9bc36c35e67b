// SniHost: the StatusNotifierWatcher and host of a panel that shows StatusNotifierItems (KDE
// Plasma and many others), on the session bus, so that a tray icon can be tested end to end
// the way such a panel shows it: its menu read over com.canonical.dbusmenu and clicked there.
//
//   SniHost --watch                     owns org.kde.StatusNotifierWatcher and a host name and
//                                       prints each item that registers or leaves, until stopped
//   SniHost --items                     the registered items, one a line
//   SniHost [--item ITEM] --dump        the item's properties, then its menu, one entry a line,
//                                       indented two spaces a level
//   SniHost [--item ITEM] --click LABEL opens the menu down to the entry LABEL and clicks it
//   SniHost [--item ITEM] --activate    a primary click on the icon
//   SniHost [--item ITEM] --context-menu X Y
//                                       asks the item for its menu at (X, Y), as a panel that
//                                       leaves the menu to the program does on a right click
//
// LABEL is the entry's label as the menu sends it ("_About") or without its mnemonic ("About").
// Without --item the command acts on the only registered item.
// Exit codes: 0 done; 1 wrong usage, or no bus or no watcher; 2 no single item to act on;
// 3 no entry with that label; 4 the entry cannot be clicked; 5 the item failed to answer.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

enum Exit { kOk = 0, kUsage = 1, kNoItem = 2, kNoEntry = 3, kNotClickable = 4, kItemFailed = 5 };

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 5000;

void Say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void Complain(const QString& line) {
    std::fputs((QStringLiteral("SniHost: ") + line + QLatin1Char('\n')).toUtf8().constData(),
               stderr);
}

// ---- the watcher -----------------------------------------------------------------------------

class Watcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

  public:
    explicit Watcher(const QDBusConnection& bus) : bus_(bus) {
        names_.setConnection(bus_);
        names_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&names_, &QDBusServiceWatcher::serviceUnregistered, this, &Watcher::Gone);
    }

    // Exports the watcher, then takes its name and a host name of our own; false when another
    // watcher runs on this bus.
    bool Start() {
        if (!bus_.registerObject(kWatcherPath, this,
                                 QDBusConnection::ExportScriptableSlots |
                                     QDBusConnection::ExportScriptableSignals |
                                     QDBusConnection::ExportScriptableProperties)) {
            Complain(QStringLiteral("cannot export %1").arg(kWatcherPath));
            return false;
        }
        if (!bus_.registerService(kWatcherService)) {
            Complain(QStringLiteral("%1 is already taken").arg(kWatcherService));
            return false;
        }
        const QString host =
            QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
        if (!bus_.registerService(host)) {
            Complain(QStringLiteral("%1 is already taken").arg(host));
            return false;
        }
        AddHost(host);
        Say(QStringLiteral("watching as %1, host %2").arg(bus_.baseService(), host));
        return true;
    }

    QStringList RegisteredStatusNotifierItems() const {
        QStringList ids;
        for (const Item& item : items_) ids << item.id;
        return ids;
    }
    bool IsStatusNotifierHostRegistered() const { return !hosts_.isEmpty(); }
    int ProtocolVersion() const { return 0; }

  public slots:
    // An item names either its bus name (its object then is /StatusNotifierItem) or its object
    // path on the caller's connection, as Ayatana's items do.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        const QString sender = message().service();
        QString service = serviceOrPath;
        QString path = kItemPath;
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            service = sender;
            path = serviceOrPath;
        }
        // Watched first, so that an item that leaves at once is not kept.
        if (!service.isEmpty())
            names_.addWatchedService(service);
        const QString owner =
            service.isEmpty() ? QString() : bus_.interface()->serviceOwner(service).value();
        if (owner.isEmpty()) {
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("no connection owns \"%1\"").arg(service));
            Say(QStringLiteral("refused %1 from %2").arg(serviceOrPath, sender));
            return;
        }
        names_.addWatchedService(owner);
        const QString id = service + path;
        for (const Item& item : items_) {
            if (item.id == id)
                return;
        }
        items_.push_back({id, service, owner});
        Say(QStringLiteral("registered %1 by %2").arg(id, owner));
        emit StatusNotifierItemRegistered(id);
    }

    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service) {
        names_.addWatchedService(service);
        AddHost(service);
    }

  signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();
    Q_SCRIPTABLE void StatusNotifierHostUnregistered();

  private:
    struct Item {
        QString id;       // service + path, as the watcher lists it
        QString service;  // the name the item gave, or its connection's unique name
        QString owner;    // the unique name of the connection that owns `service`
    };

    void AddHost(const QString& service) {
        if (hosts_.contains(service))
            return;
        hosts_ << service;
        Say(QStringLiteral("host %1").arg(service));
        emit StatusNotifierHostRegistered();
    }

    // A name left the bus: every item it served is gone, and so is a host of that name.
    void Gone(const QString& name) {
        for (auto it = items_.begin(); it != items_.end();) {
            if (it->service != name && it->owner != name) {
                ++it;
                continue;
            }
            const QString id = it->id;
            it = items_.erase(it);
            Say(QStringLiteral("unregistered %1").arg(id));
            emit StatusNotifierItemUnregistered(id);
        }
        if (hosts_.removeAll(name) > 0)
            emit StatusNotifierHostUnregistered();
    }

    QDBusConnection bus_;
    QDBusServiceWatcher names_;
    std::vector<Item> items_;
    QStringList hosts_;
};

// ---- reading an item -------------------------------------------------------------------------

QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
}

bool Failed(const QDBusMessage& reply, const QString& what) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return false;
    Complain(QStringLiteral("%1 failed: %2 %3").arg(what, reply.errorName(), reply.errorMessage()));
    return true;
}

// The value of a property, or nothing (after saying why) when it cannot be read.
std::optional<QVariant> Property(const QString& service, const QString& path,
                                 const QString& interface, const QString& name,
                                 bool quiet = false) {
    const QDBusMessage reply =
        Call(service, path, kProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        if (!quiet)
            Failed(reply, QStringLiteral("reading %1.%2").arg(interface, name));
        return std::nullopt;
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

bool IsArgument(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<QDBusArgument>();
}

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;  // ARGB32 in network byte order
};

// a(iiay)
std::vector<Pixmap> ReadPixmaps(const QDBusArgument& a) {
    std::vector<Pixmap> pixmaps;
    a.beginArray();
    while (!a.atEnd()) {
        Pixmap p;
        a.beginStructure();
        a >> p.width >> p.height >> p.argb;
        a.endStructure();
        pixmaps.push_back(p);
    }
    a.endArray();
    return pixmaps;
}

QString DescribePixmaps(const std::vector<Pixmap>& pixmaps) {
    QStringList parts;
    for (const Pixmap& p : pixmaps) {
        if (p.width <= 0 || p.height <= 0 ||
            p.argb.size() != static_cast<qsizetype>(p.width) * p.height * 4) {
            parts << QStringLiteral("%1x%2(bad data: %3 bytes)")
                         .arg(p.width)
                         .arg(p.height)
                         .arg(p.argb.size());
            continue;
        }
        int opaque = 0;
        for (qsizetype i = 0; i < p.argb.size(); i += 4) {
            if (p.argb[i] != 0)
                ++opaque;
        }
        parts << QStringLiteral("%1x%2(opaque %3)").arg(p.width).arg(p.height).arg(opaque);
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
}

// One entry of a dbusmenu layout: (ia{sv}av), whose children are variants of the same.
struct Entry {
    int id = 0;
    QVariantMap properties;
    std::vector<Entry> children;

    QString Label() const { return properties.value(QStringLiteral("label")).toString(); }
    bool Visible() const { return properties.value(QStringLiteral("visible"), true).toBool(); }
    bool Enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
    bool Separator() const {
        return properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
    }
    bool Submenu() const {
        return !children.empty() ||
               properties.value(QStringLiteral("children-display")).toString() ==
                   QStringLiteral("submenu");
    }
};

bool ReadEntry(const QDBusArgument& a, Entry& entry) {
    a.beginStructure();
    a >> entry.id;
    a.beginMap();
    while (!a.atEnd()) {
        QString key;
        QDBusVariant value;
        a.beginMapEntry();
        a >> key >> value;
        a.endMapEntry();
        entry.properties.insert(key, value.variant());
    }
    a.endMap();
    bool ok = true;
    a.beginArray();
    while (!a.atEnd()) {
        QDBusVariant child;
        a >> child;
        if (!IsArgument(child.variant())) {
            ok = false;
            continue;
        }
        Entry c;
        ok = ReadEntry(qvariant_cast<QDBusArgument>(child.variant()), c) && ok;
        entry.children.push_back(c);
    }
    a.endArray();
    a.endStructure();
    return ok;
}

std::optional<Entry> GetLayout(const QString& service, const QString& menuPath) {
    const QDBusMessage reply = Call(service, menuPath, kMenuInterface, QStringLiteral("GetLayout"),
                                    {0, -1, QStringList()});
    if (Failed(reply, QStringLiteral("GetLayout on %1").arg(menuPath)))
        return std::nullopt;
    if (reply.signature() != QStringLiteral("u(ia{sv}av)") ||
        !IsArgument(reply.arguments().at(1))) {
        Complain(
            QStringLiteral("GetLayout answered \"%1\", not u(ia{sv}av)").arg(reply.signature()));
        return std::nullopt;
    }
    Entry root;
    if (!ReadEntry(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), root)) {
        Complain(QStringLiteral("a child in the layout is not a (ia{sv}av)"));
        return std::nullopt;
    }
    return root;
}

void PrintEntries(const Entry& menu, int depth) {
    for (const Entry& e : menu.children) {
        QString line = QString(2 * depth, QLatin1Char(' ')) +
                       (e.Separator() ? QStringLiteral("---") : e.Label());
        QStringList flags;
        if (!e.Enabled())
            flags << QStringLiteral("disabled");
        if (!e.Visible())
            flags << QStringLiteral("hidden");
        if (!flags.isEmpty())
            line += QStringLiteral("\t[") + flags.join(QStringLiteral(", ")) + QLatin1Char(']');
        Say(line);
        PrintEntries(e, depth + 1);
    }
}

// The label as shown: "_" marks the access key, "__" is an underscore.
QString WithoutMnemonic(const QString& label) {
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == QLatin1Char('_') && i + 1 < label.size())
            ++i;
        else if (label[i] == QLatin1Char('_'))
            continue;
        shown += label[i];
    }
    return shown;
}

void FindEntries(const Entry& menu, const QString& label, std::vector<const Entry*>& path,
                 std::vector<std::vector<const Entry*>>& found) {
    for (const Entry& e : menu.children) {
        path.push_back(&e);
        if (!e.Separator() && (e.Label() == label || WithoutMnemonic(e.Label()) == label))
            found.push_back(path);
        FindEntries(e, label, path, found);
        path.pop_back();
    }
}

struct Target {
    QString id;
    QString service;
    QString path;
};

std::optional<QStringList> RegisteredItems() {
    const std::optional<QVariant> v = Property(kWatcherService, kWatcherPath, kWatcherService,
                                               QStringLiteral("RegisteredStatusNotifierItems"));
    if (!v)
        return std::nullopt;
    return v->toStringList();
}

// The item to act on: the one asked for, else the only one registered.
std::optional<Target> ChooseItem(const QString& wanted, const QStringList& items, int& exitCode) {
    QString id = wanted;
    if (id.isEmpty()) {
        if (items.size() != 1) {
            Complain(items.isEmpty() ? QStringLiteral("no item is registered")
                                     : QStringLiteral("%1 items are registered: %2")
                                           .arg(items.size())
                                           .arg(items.join(QStringLiteral(", "))));
            exitCode = kNoItem;
            return std::nullopt;
        }
        id = items.front();
    } else if (!items.contains(id)) {
        Complain(QStringLiteral("%1 is not registered").arg(id));
        exitCode = kNoItem;
        return std::nullopt;
    }
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return Target{id, id, kItemPath};
    return Target{id, id.left(slash), id.mid(slash)};
}

std::optional<QString> MenuPath(const Target& item) {
    const std::optional<QVariant> menu =
        Property(item.service, item.path, kItemInterface, QStringLiteral("Menu"));
    if (!menu)
        return std::nullopt;
    const QString path = qvariant_cast<QDBusObjectPath>(*menu).path();
    // "/NO_DBUSMENU" is how an item says that it has no menu.
    if (path.isEmpty() || path == QStringLiteral("/") || path == QStringLiteral("/NO_DBUSMENU")) {
        Complain(QStringLiteral("the item has no menu (its Menu is \"%1\")").arg(path));
        return std::nullopt;
    }
    return path;
}

int Dump(const Target& item) {
    Say(QStringLiteral("item %1").arg(item.id));
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(item.service).value();
    Say(QStringLiteral("pid %1").arg(pid));
    for (const char* name : {"Id", "Title", "Status", "Category"}) {
        const QString key = QString::fromLatin1(name);
        if (const auto v = Property(item.service, item.path, kItemInterface, key))
            Say(key.toLower() + QLatin1Char(' ') + v->toString());
    }
    if (const auto v =
            Property(item.service, item.path, kItemInterface, QStringLiteral("ItemIsMenu"), true))
        Say(QStringLiteral("itemismenu %1")
                .arg(v->toBool() ? QStringLiteral("true") : QStringLiteral("false")));
    // (sa(iiay)ss): icon name, icon pixmaps, title, text
    if (const auto v = Property(item.service, item.path, kItemInterface, QStringLiteral("ToolTip"));
        v && IsArgument(*v)) {
        const QDBusArgument a = qvariant_cast<QDBusArgument>(*v);
        QString iconName, title, text;
        a.beginStructure();
        a >> iconName;
        ReadPixmaps(a);
        a >> title >> text;
        a.endStructure();
        Say(QStringLiteral("tooltip ") + title);
        if (!text.isEmpty())
            Say(QStringLiteral("tooltip-text ") + text);
    }
    if (const auto v =
            Property(item.service, item.path, kItemInterface, QStringLiteral("IconPixmap"));
        v && IsArgument(*v))
        Say(QStringLiteral("icon ") +
            DescribePixmaps(ReadPixmaps(qvariant_cast<QDBusArgument>(*v))));
    if (const auto v =
            Property(item.service, item.path, kItemInterface, QStringLiteral("IconName"), true);
        v && !v->toString().isEmpty())
        Say(QStringLiteral("iconname ") + v->toString());

    const std::optional<QString> menuPath = MenuPath(item);
    if (!menuPath)
        return kItemFailed;
    const std::optional<Entry> root = GetLayout(item.service, *menuPath);
    if (!root)
        return kItemFailed;
    Say(QStringLiteral("menu ") + *menuPath);
    PrintEntries(*root, 1);
    return kOk;
}

bool SendEvent(const Target& item, const QString& menuPath, int id, const QString& event) {
    const uint timestamp = static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    const QDBusMessage reply =
        Call(item.service, menuPath, kMenuInterface, QStringLiteral("Event"),
             {id, event, QVariant::fromValue(QDBusVariant(QVariant(0))), timestamp});
    return !Failed(reply, QStringLiteral("Event(%1, \"%2\")").arg(id).arg(event));
}

// As a host does: each menu on the way is about to be shown and then opened, the entry is
// clicked, and the menus close again.
int Click(const Target& item, const QString& label) {
    const std::optional<QString> menuPath = MenuPath(item);
    if (!menuPath)
        return kItemFailed;

    std::vector<int> menus = {0};
    for (;;) {
        const QDBusMessage shown = Call(item.service, *menuPath, kMenuInterface,
                                        QStringLiteral("AboutToShow"), {menus.back()});
        if (Failed(shown, QStringLiteral("AboutToShow(%1)").arg(menus.back())))
            return kItemFailed;
        if (!SendEvent(item, *menuPath, menus.back(), QStringLiteral("opened")))
            return kItemFailed;
        // Read after AboutToShow, which lets the program bring the menu up to date.
        const std::optional<Entry> root = GetLayout(item.service, *menuPath);
        if (!root)
            return kItemFailed;

        std::vector<const Entry*> path;
        std::vector<std::vector<const Entry*>> found;
        FindEntries(*root, label, path, found);
        if (found.empty()) {
            Complain(QStringLiteral("no entry \"%1\" in the menu").arg(label));
            PrintEntries(*root, 1);
            return kNoEntry;
        }
        if (found.size() > 1) {
            Complain(QStringLiteral("%1 entries are labelled \"%2\"").arg(found.size()).arg(label));
            return kNoEntry;
        }
        const std::vector<const Entry*>& chain = found.front();
        // The next submenu on the way down that is not open yet.
        if (chain.size() > menus.size()) {
            const Entry* next = chain[menus.size() - 1];
            if (!next->Visible() || !next->Enabled()) {
                Complain(QStringLiteral("the submenu \"%1\" cannot be opened: %2")
                             .arg(next->Label(), next->Visible() ? QStringLiteral("disabled")
                                                                 : QStringLiteral("hidden")));
                return kNotClickable;
            }
            menus.push_back(next->id);
            continue;
        }
        const Entry& target = *chain.back();
        if (!target.Visible() || !target.Enabled() || target.Submenu()) {
            Complain(QStringLiteral("the entry \"%1\" cannot be clicked: %2")
                         .arg(target.Label(), !target.Visible() ? QStringLiteral("hidden")
                                              : !target.Enabled()
                                                  ? QStringLiteral("disabled")
                                                  : QStringLiteral("it opens a submenu")));
            return kNotClickable;
        }
        if (!SendEvent(item, *menuPath, target.id, QStringLiteral("clicked")))
            return kItemFailed;
        Say(QStringLiteral("clicked %1 (id %2)").arg(target.Label()).arg(target.id));
        // The program may be gone now that the entry was clicked (Exit): the menus close as far
        // as it still answers.
        for (auto it = menus.rbegin(); it != menus.rend(); ++it) {
            const QDBusMessage closed =
                Call(item.service, *menuPath, kMenuInterface, QStringLiteral("Event"),
                     {*it, QStringLiteral("closed"), QVariant::fromValue(QDBusVariant(QVariant(0))),
                      static_cast<uint>(QDateTime::currentSecsSinceEpoch())});
            if (closed.type() != QDBusMessage::ReplyMessage)
                break;
        }
        return kOk;
    }
}

int Activate(const Target& item) {
    const QDBusMessage reply =
        Call(item.service, item.path, kItemInterface, QStringLiteral("Activate"), {0, 0});
    if (Failed(reply, QStringLiteral("Activate")))
        return kItemFailed;
    Say(QStringLiteral("activated %1").arg(item.id));
    return kOk;
}

int ContextMenu(const Target& item, int x, int y) {
    const QDBusMessage reply =
        Call(item.service, item.path, kItemInterface, QStringLiteral("ContextMenu"), {x, y});
    if (Failed(reply, QStringLiteral("ContextMenu")))
        return kItemFailed;
    Say(QStringLiteral("asked %1 for its menu at %2, %3").arg(item.id).arg(x).arg(y));
    return kOk;
}

int Usage() {
    Complain(QStringLiteral(
        "usage: SniHost --watch | --items | [--item ITEM] (--dump | --click LABEL | --activate | "
        "--context-menu X Y)"));
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString command, label, wanted;
    int x = 0, y = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("--item") && i + 1 < args.size()) {
            wanted = args[++i];
        } else if (a == QStringLiteral("--click") && i + 1 < args.size() && command.isEmpty()) {
            command = a;
            label = args[++i];
        } else if (a == QStringLiteral("--context-menu") && i + 2 < args.size() &&
                   command.isEmpty()) {
            command = a;
            bool xOk = false, yOk = false;
            x = args[++i].toInt(&xOk);
            y = args[++i].toInt(&yOk);
            if (!xOk || !yOk)
                return Usage();
        } else if ((a == QStringLiteral("--watch") || a == QStringLiteral("--items") ||
                    a == QStringLiteral("--dump") || a == QStringLiteral("--activate")) &&
                   command.isEmpty()) {
            command = a;
        } else {
            return Usage();
        }
    }
    if (command.isEmpty())
        return Usage();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Complain(QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
        return kUsage;
    }

    if (command == QStringLiteral("--watch")) {
        Watcher watcher(bus);
        if (!watcher.Start())
            return kUsage;
        return QCoreApplication::exec();
    }

    const std::optional<QStringList> items = RegisteredItems();
    if (!items)
        return kUsage;
    if (command == QStringLiteral("--items")) {
        for (const QString& id : *items) Say(id);
        return kOk;
    }
    int exitCode = kOk;
    const std::optional<Target> item = ChooseItem(wanted, *items, exitCode);
    if (!item)
        return exitCode;
    if (command == QStringLiteral("--dump"))
        return Dump(*item);
    if (command == QStringLiteral("--click"))
        return Click(*item, label);
    if (command == QStringLiteral("--context-menu"))
        return ContextMenu(*item, x, y);
    return Activate(*item);
}

#include "SniHost.moc"
