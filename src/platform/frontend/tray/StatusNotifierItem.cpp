/*
 * Shows a tray icon and its menu to a panel over D-Bus. StatusNotifierItem opens its own bus
 * connection; Show exports the item and its optional DBusMenuExport, takes a bus name and
 * announces it to the watcher, again whenever a watcher appears. The panel then reads properties
 * and calls slots, and both objects pass the user's actions to the callbacks through Later, so the
 * D-Bus call returns first. The stream operators turn the structures into their wire form and must
 * be registered before any are sent, which both constructors see to. The menu is numbered once at
 * construction, and those numbers are the ids used in all later menu calls.
 */
#include "platform/frontend/tray/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>

#include "platform/toolkit/Menu.h"

namespace scenara {
namespace {

// Serves both as the watcher's bus name and as the interface called on it.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// The static's initialiser runs once, however many items and menus are made. Qt D-Bus cannot
// marshal these types until they are registered, the lists as well as their elements.
void RegisterTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        return true;
    }();
    (void)once;
}

// A caption's access key, "&" before the letter, as dbusmenu marks it: "_" ("&&" is an
// ampersand, and an underscore is doubled).
QString MenuLabel(const std::string& caption) {
    // "&Save_as" becomes "_Save__as" and "A && B" becomes "A & B". A single ampersand at the very
    // end marks no letter and is dropped.
    const QString text = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
            label +=
                text[i] == QLatin1Char('&') ? QStringLiteral("&") : QStringLiteral("_") + text[i];
        } else if (ch == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else if (ch != QLatin1Char('&')) {
            label += ch;
        }
    }
    return label;
}

// The icon at the sizes panels ask for, each drawn from the largest the icon has.
SniPixmaps Pixmaps(const QIcon& icon) {
    SniPixmaps out;
    if (icon.isNull())
        return out;
    // The starting size for an icon that lists no sizes, or only smaller ones.
    QSize largest(32, 32);
    for (const QSize& s : icon.availableSizes())
        if (s.width() * s.height() > largest.width() * largest.height())
            largest = s;
    const QImage source = icon.pixmap(largest).toImage();
    if (source.isNull())
        return out;
    // Every entry is exactly `side` by `side`, since scaling ignores the aspect ratio. The ARGB32
    // format makes each pixel one 32-bit value, which the copy below relies on.
    for (int side : {16, 22, 24, 32, 48, 64}) {
        const QImage image =
            (source.size() == QSize(side, side)
                 ? source
                 : source.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                .convertToFormat(QImage::Format_ARGB32);
        SniPixmap p{side, side, QByteArray()};
        // Four bytes a pixel: side 16 takes 16 * 16 * 4 = 1024 bytes.
        p.argb.resize(static_cast<qsizetype>(side) * side * 4);
        auto* dst = reinterpret_cast<quint32*>(p.argb.data());
        for (int y = 0; y < side; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // Big-endian order puts alpha first, then red, green and blue, whatever the machine's
            // own byte order.
            for (int x = 0; x < side; ++x) dst[y * side + x] = qToBigEndian<quint32>(line[x]);
        }
        out.push_back(p);
    }
    return out;
}

// Runs `f` once control is back in the event loop: the host's call is answered first, and a
// menu or a modal box opened by `f` does not hold it up.
void Later(QObject* context, std::function<void()> f) {
    // With `context` given, the timer's call is dropped if that object is destroyed first, so an
    // `f` that captures it does not run on a dead object.
    if (f)
        QTimer::singleShot(0, context, std::move(f));
}

}  // namespace

// ---- marshalling -----------------------------------------------------------------------------

QDBusArgument& operator<<(QDBusArgument& a, const SniPixmap& p) {
    // The order of the fields is the wire signature, here and in the operators below; each reader
    // must take them in the order its writer puts them.
    a.beginStructure();
    a << p.width << p.height << p.argb;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, SniPixmap& p) {
    a.beginStructure();
    a >> p.width >> p.height >> p.argb;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const SniToolTip& t) {
    a.beginStructure();
    a << t.iconName << t.pixmaps << t.title << t.text;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, SniToolTip& t) {
    a.beginStructure();
    a >> t.iconName >> t.pixmaps >> t.title >> t.text;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuLayout& l) {
    a.beginStructure();
    a << l.id << l.properties;
    // The element type is named so that an entry without children still sends a properly typed
    // empty array.
    a.beginArray(QMetaType::fromType<QDBusVariant>());
    // A D-Bus signature cannot refer to itself, so each child travels inside a variant, which
    // carries its own signature.
    for (const QVariant& child : l.children) a << QDBusVariant(child);
    a.endArray();
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuLayout& l) {
    a.beginStructure();
    a >> l.id >> l.properties;
    a.beginArray();
    // The target may already hold children from an earlier read.
    l.children.clear();
    while (!a.atEnd()) {
        QDBusVariant child;
        a >> child;
        l.children.push_back(child.variant());
    }
    a.endArray();
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuItemProperties& p) {
    a.beginStructure();
    a << p.id << p.properties;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuItemProperties& p) {
    a.beginStructure();
    a >> p.id >> p.properties;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuItemKeys& k) {
    a.beginStructure();
    a << k.id << k.names;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuItemKeys& k) {
    a.beginStructure();
    a >> k.id >> k.names;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuEvent& e) {
    a.beginStructure();
    a << e.id << e.eventId << e.data << e.timestamp;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuEvent& e) {
    a.beginStructure();
    a >> e.id >> e.eventId >> e.data >> e.timestamp;
    a.endStructure();
    return a;
}

// ---- the menu --------------------------------------------------------------------------------

DBusMenuExport::DBusMenuExport(MenuItem& tree, std::function<void(MenuItem&)> choose)
    : tree_(tree), choose_(std::move(choose)) {
    RegisterTypes();
    // Id 0 stands for the whole menu. The map keeps plain pointers, so the tree must outlive this
    // object and keep its entries.
    items_[0] = &tree_;
    for (MenuItem* child : tree_.Children()) Number(*child);
}

void DBusMenuExport::Number(MenuItem& item) {
    // The size is taken before the insertion, so ids run without gaps. A root with entries A
    // (holding A1 and A2) and B gives A 1, A1 2, A2 3 and B 4.
    items_[static_cast<int>(items_.size())] = &item;
    for (MenuItem* child : item.Children()) Number(*child);
}

// An unknown id gives an empty map. An empty `names` asks for everything; otherwise names the
// entry has no value for are left out.
QVariantMap DBusMenuExport::Properties(int id, const QStringList& names) const {
    QVariantMap all;
    const auto it = items_.find(id);
    if (it == items_.end())
        return all;
    const MenuItem& item = *it->second;
    // The root is only a container and has no label to show.
    if (id != 0)
        all.insert(QStringLiteral("label"), MenuLabel(item.Caption()));
    if (!item.Children().empty())
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    if (names.isEmpty())
        return all;
    QVariantMap asked;
    for (const QString& name : names)
        if (all.contains(name))
            asked.insert(name, all.value(name));
    return asked;
}

DBusMenuLayout DBusMenuExport::Layout(int id, int depth, const QStringList& names) const {
    DBusMenuLayout layout{id, Properties(id, names), {}};
    const auto it = items_.find(id);
    // A depth of 0 stops here, so the entry comes without children. A depth of -1 only moves
    // further from 0, and the recursion goes on down to the leaves.
    if (it == items_.end() || depth == 0)
        return layout;
    for (const auto& [childId, item] : items_) {
        // Children in their order: the numbering follows the tree, depth first.
        const auto& siblings = it->second->Children();
        // With A 1, A1 2, A2 3 and B 4, the root picks out 1 and 4, and A picks out 2 and 3. The
        // map is walked by rising id, which keeps siblings in order.
        if (std::find(siblings.begin(), siblings.end(), item) != siblings.end())
            layout.children.push_back(QVariant::fromValue(Layout(childId, depth - 1, names)));
    }
    return layout;
}

// In the D-Bus reply the return value, the revision, comes first and `layout`, a reference to
// fill, second.
uint DBusMenuExport::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                               scenara::DBusMenuLayout& layout) {
    layout = Layout(parentId, recursionDepth, propertyNames);
    return 1;  // the tree never changes: one revision
}

DBusMenuItemPropertiesList DBusMenuExport::GetGroupProperties(const QList<int>& ids,
                                                              const QStringList& propertyNames) {
    DBusMenuItemPropertiesList list;
    // Ids not in the tree are left out of the answer.
    for (int id : ids)
        if (items_.count(id))
            list.push_back({id, Properties(id, propertyNames)});
    return list;
}

QDBusVariant DBusMenuExport::GetProperty(int id, const QString& name) {
    return QDBusVariant(Properties(id, {name}).value(name));
}

bool DBusMenuExport::Click(int id) {
    const auto it = items_.find(id);
    // Only a leaf can be chosen: the root, a submenu and an unknown id are refused.
    if (it == items_.end() || id == 0 || !it->second->Children().empty())
        return false;
    MenuItem* item = it->second;
    Later(this, [this, item] {
        if (choose_)
            choose_(*item);
    });
    return true;
}

// Other events, such as hovering, are ignored, and a click that cannot be carried out is not
// reported back.
void DBusMenuExport::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (eventId == QStringLiteral("clicked"))
        Click(id);
}

// Returns the ids that are not in the tree. A click on a submenu is not among them, though nothing
// runs for it.
QList<int> DBusMenuExport::EventGroup(const DBusMenuEventList& events) {
    QList<int> unknown;
    for (const DBusMenuEvent& e : events) {
        if (!items_.count(e.id))
            unknown.push_back(e.id);
        else if (e.eventId == QStringLiteral("clicked"))
            Click(e.id);
    }
    return unknown;
}

bool DBusMenuExport::AboutToShow(int) {
    return false;  // nothing to bring up to date
}

QList<int> DBusMenuExport::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    for (int id : ids)
        if (!items_.count(id))
            idErrors.push_back(id);
    // An empty answer tells the panel that no entry needs its layout read again.
    return {};
}

// ---- the item --------------------------------------------------------------------------------

StatusNotifierItem::StatusNotifierItem(MenuItem* menu, std::function<void(MenuItem&)> choose,
                                       Clicks clicks)
    : service_(QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg([] {
                       // The count makes the name unique among the items of one process, as the
                       // process id does between processes: the first item of process 4242 ends in
                       // "-4242-1". The same string names the connection, so service_ must be
                       // declared before bus_. A connection of its own lets each item use the same
                       // object paths.
                       static std::atomic<int> next{0};
                       return ++next;
                   }())),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, service_)),
      clicks_(std::move(clicks)) {
    RegisterTypes();
    if (menu)
        menu_ = std::make_unique<DBusMenuExport>(*menu, std::move(choose));
}

StatusNotifierItem::~StatusNotifierItem() {
    // The name and objects are withdrawn while the connection is still open; it is then released
    // under the name it was opened with.
    if (bus_.isConnected()) {
        bus_.unregisterObject(kItemPath);
        bus_.unregisterObject(kMenuPath);
        bus_.unregisterService(service_);
    }
    QDBusConnection::disconnectFromBus(service_);
}

bool StatusNotifierItem::Show() {
    if (!bus_.isConnected())
        return false;
    // Only slots and signals marked scriptable are exported, but all properties are.
    constexpr auto exported = QDBusConnection::ExportScriptableSlots |
                              QDBusConnection::ExportScriptableSignals |
                              QDBusConnection::ExportAllProperties;
    // The objects go up before the name is taken, so whoever sees the name finds them in place. A
    // failure at any step returns false, and the destructor takes down what was already
    // registered. A second call fails here, because the path is taken, and so does not connect the
    // watcher twice.
    if (!bus_.registerObject(kItemPath, this, exported))
        return false;
    if (menu_ && !bus_.registerObject(kMenuPath, menu_.get(), exported))
        return false;
    if (!bus_.registerService(service_))
        return false;
    // A watcher that starts (again) later, a panel restarted, learns of the item then too.
    watcher_.setConnection(bus_);
    watcher_.addWatchedService(kWatcherService);
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this,
                     [this] { Register(); });
    // The signal covers only watchers that appear from now on; one already running has to be told
    // directly.
    Register();
    return true;
}

void StatusNotifierItem::Register() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call.setArguments({service_});
    // The reply is not waited for or looked at. With no watcher running the call fails unnoticed,
    // and the item is announced when one appears, so true from Show does not mean that a panel
    // shows the icon.
    bus_.asyncCall(call);
}

QString StatusNotifierItem::Id() const {
    return QCoreApplication::applicationName();
}

QString StatusNotifierItem::Title() const {
    return QCoreApplication::applicationName();
}

QDBusObjectPath StatusNotifierItem::Menu() const {
    // An object path may not be empty in D-Bus, so an item without a menu names a path where it
    // exports nothing.
    return QDBusObjectPath(menu_ ? kMenuPath : QStringLiteral("/NO_DBUSMENU"));
}

void StatusNotifierItem::SetIcon(const QIcon& icon) {
    // The pixmaps are replaced before the signal, which carries no data: a panel reacts to it by
    // reading IconPixmap again.
    pixmaps_ = Pixmaps(icon);
    emit NewIcon();
}

void StatusNotifierItem::SetToolTip(const QString& text) {
    // ToolTip() sends this as the tooltip's title and leaves its longer text empty.
    toolTip_ = text;
    emit NewToolTip();
}

// The position is not passed on, and an unset callback is skipped by Later.
void StatusNotifierItem::Activate(int, int) {
    Later(this, clicks_.primary);
}

void StatusNotifierItem::ContextMenu(int x, int y) {
    // Tested here because the lambda that carries the position is itself never empty, so the test
    // in Later would not catch an unset callback.
    if (clicks_.context)
        Later(this, [this, x, y] { clicks_.context(x, y); });
}

void StatusNotifierItem::SecondaryActivate(int, int) {
    Later(this, clicks_.secondary);
}

// Does nothing, but being exported it lets a panel's wheel call be answered rather than fail as an
// unknown method.
void StatusNotifierItem::Scroll(int, const QString&) {}

}  // namespace scenara
