#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class QDBusArgument;

namespace scenara {

class MenuItem;

// The wire types of the two interfaces.
struct SniPixmap {  // (iiay): ARGB32 in network byte order
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;
struct SniToolTip {  // (sa(iiay)ss)
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};
struct DBusMenuLayout {  // (ia{sv}av): the children are variants of the same
    int id = 0;
    QVariantMap properties;
    QVariantList children;
};
struct DBusMenuItemProperties {  // (ia{sv})
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;
struct DBusMenuItemKeys {  // (ias)
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;
struct DBusMenuEvent {  // (isvu)
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& a, const SniPixmap& p);
const QDBusArgument& operator>>(const QDBusArgument& a, SniPixmap& p);
QDBusArgument& operator<<(QDBusArgument& a, const SniToolTip& t);
const QDBusArgument& operator>>(const QDBusArgument& a, SniToolTip& t);
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuLayout& l);
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuLayout& l);
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuItemProperties& p);
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuItemProperties& p);
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuItemKeys& k);
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuItemKeys& k);
QDBusArgument& operator<<(QDBusArgument& a, const DBusMenuEvent& e);
const QDBusArgument& operator>>(const QDBusArgument& a, DBusMenuEvent& e);

// A menu tree as com.canonical.dbusmenu shows it to a panel that draws the menu itself.
class DBusMenuExport final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

  public:
    // `choose` runs for the entry the user clicks, once the click's call is answered.
    DBusMenuExport(MenuItem& tree, std::function<void(MenuItem&)> choose);

    uint Version() const { return 3; }
    QString TextDirection() const { return QStringLiteral("ltr"); }
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

  public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                scenara::DBusMenuLayout& layout);
    Q_SCRIPTABLE QList<scenara::DBusMenuItemProperties> GetGroupProperties(
        const QList<int>& ids, const QStringList& propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
    Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data,
                            uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const QList<scenara::DBusMenuEvent>& events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

  signals:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const QList<scenara::DBusMenuItemProperties>& updated,
                                             const QList<scenara::DBusMenuItemKeys>& removed);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

  private:
    void Number(MenuItem& item);
    QVariantMap Properties(int id, const QStringList& names) const;
    DBusMenuLayout Layout(int id, int depth, const QStringList& names) const;
    bool Click(int id);

    MenuItem& tree_;
    std::function<void(MenuItem&)> choose_;
    std::map<int, MenuItem*> items_;  // 0 is the tree itself
};

// One icon in a panel that shows StatusNotifierItems (org.kde.StatusNotifierItem), registered
// with the panel's org.kde.StatusNotifierWatcher on the session bus, on a connection of its own.
// The panel's clicks come as Activate, ContextMenu (with where the panel wants a menu) and
// SecondaryActivate; a panel that draws menus itself reads the tree given as `menu`.
class StatusNotifierItem final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconThemePath READ Empty)
    Q_PROPERTY(QString IconName READ Empty)
    Q_PROPERTY(QList<scenara::SniPixmap> IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(QList<scenara::SniPixmap> OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(QList<scenara::SniPixmap> AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(scenara::SniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)

  public:
    struct Clicks {
        std::function<void()> primary;
        std::function<void(int x, int y)> context;
        std::function<void()> secondary;
    };

    // `menu` may be null: the item then exports no menu. The clicks run once the host's call is
    // answered.
    StatusNotifierItem(MenuItem* menu, std::function<void(MenuItem&)> choose, Clicks clicks);
    ~StatusNotifierItem() override;

    // Takes a name on the bus and registers with the watcher; false when there is no bus.
    bool Show();
    void SetIcon(const QIcon& icon);
    void SetToolTip(const QString& text);

    // The bus name the item is registered under.
    const QString& ServiceName() const { return service_; }

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const;
    QString Title() const;
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    QString Empty() const { return {}; }
    SniPixmaps IconPixmap() const { return pixmaps_; }
    SniPixmaps NoPixmaps() const { return {}; }
    SniToolTip ToolTip() const { return {QString(), {}, toolTip_, QString()}; }
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const;

  public slots:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

  signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

  private:
    void Register();

    QString service_;
    QDBusConnection bus_;
    std::unique_ptr<DBusMenuExport> menu_;
    Clicks clicks_;
    SniPixmaps pixmaps_;
    QString toolTip_;
    QDBusServiceWatcher watcher_;
};

}  // namespace scenara

Q_DECLARE_METATYPE(scenara::SniPixmap)
Q_DECLARE_METATYPE(scenara::SniToolTip)
Q_DECLARE_METATYPE(scenara::DBusMenuLayout)
Q_DECLARE_METATYPE(scenara::DBusMenuItemProperties)
Q_DECLARE_METATYPE(scenara::DBusMenuItemKeys)
Q_DECLARE_METATYPE(scenara::DBusMenuEvent)
