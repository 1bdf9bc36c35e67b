#include "platform/frontend/tray/XEmbedTrayIcon.h"

#include "platform/frontend/qt/X11Window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <xcb/xcb.h>

#include <cstdlib>

namespace scenara {
namespace {

// The tray's window: the owner of the tray selection of the first screen.
xcb_window_t TrayManager(xcb_connection_t* c) {
    const auto cookie = xcb_get_selection_owner(c, XcbAtom(c, "_NET_SYSTEM_TRAY_S0"));
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_NONE};
    std::free(reply);
    return owner;
}

// Whether the tray draws its icons with an alpha channel (it names a 32-bit visual for them).
bool TrayWantsAlpha(xcb_connection_t* c, xcb_window_t tray) {
    const auto cookie = xcb_get_property(c, 0, tray, XcbAtom(c, "_NET_SYSTEM_TRAY_VISUAL"),
                                         XCB_ATOM_VISUALID, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply)
        return false;
    xcb_visualid_t visual = 0;
    if (reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        visual = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(reply));
    std::free(reply);
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem;
         xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == visual)
                    return depths.data->depth == 32;
            }
        }
    }
    return false;
}

}  // namespace

XEmbedTrayIcon::XEmbedTrayIcon(Clicks clicks)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
      clicks_(std::move(clicks)) {
    // The toolkit's X11 layer knows a tray icon's window by this name: it gives it the tray's
    // visual and leaves mapping it to the tray.
    setObjectName(QStringLiteral("QSystemTrayIconSys"));
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The size trays lay icons out at unless they choose another; the tray places it.
    const QSize size(22, 22);
    setGeometry(QRect(QPoint(0, 0), size));
    setMinimumSize(size);
    // On a tray that blends its icons the icon's own transparency shows; on another one the
    // icon lies on the window colour.
    if (xcb_connection_t* c = XcbConnection()) {
        const xcb_window_t tray = TrayManager(c);
        if (tray != XCB_NONE && TrayWantsAlpha(c, tray))
            setAttribute(Qt::WA_TranslucentBackground);
    }
}

bool XEmbedTrayIcon::TrayPresent() {
    xcb_connection_t* c = XcbConnection();
    return c && TrayManager(c) != XCB_NONE;
}

bool XEmbedTrayIcon::Dock() {
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return false;
    const xcb_window_t tray = TrayManager(c);
    if (tray == XCB_NONE)
        return false;
    // Shown first, so that the window has all its properties (its size among them) when the
    // tray reads them.
    show();
    const auto w = static_cast<xcb_window_t>(winId());
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = tray;
    message.type = XcbAtom(c, "_NET_SYSTEM_TRAY_OPCODE");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
    message.data.data32[2] = w;
    xcb_send_event(c, 0, tray, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return true;
}

void XEmbedTrayIcon::SetIcon(const QIcon& icon) {
    icon_ = icon;
    update();
}

void XEmbedTrayIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.fillRect(rect(), palette().window());
    }
    icon_.paint(&p, rect());
}

void XEmbedTrayIcon::mouseReleaseEvent(QMouseEvent* e) {
    switch (e->button()) {
        case Qt::LeftButton:
            if (clicks_.primary)
                clicks_.primary();
            break;
        case Qt::RightButton:
            if (clicks_.context)
                clicks_.context(e->globalPosition().toPoint());
            break;
        case Qt::MiddleButton:
            if (clicks_.secondary)
                clicks_.secondary();
            break;
        default:
            break;
    }
}

}  // namespace scenara
