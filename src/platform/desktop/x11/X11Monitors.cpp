/*
 * Finds the screen rectangles that a wallpaper must fill. QueryMonitors asks the server for its
 * RandR version, then takes the monitor list or, failing that, the active CRTCs. Either result,
 * even an empty one, goes through ScreenAreas, which clips it to the screen and falls back to the
 * whole screen. Failed requests yield empty lists rather than errors, so a caller gets at least
 * one area.
 */
#include "platform/desktop/x11/X11Monitors.h"

#include <xcb/randr.h>

#include <algorithm>

#include "platform/desktop/x11/X11Connection.h"

namespace scenara::desktop::x11 {
namespace {

std::vector<Area> RandrMonitors(xcb_connection_t* conn, xcb_window_t root) {
    std::vector<Area> found;
    auto reply =
        Own(xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, root, 1), nullptr));
    if (!reply)
        return found;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it))
        found.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    return found;
}

std::vector<Area> RandrCrtcs(xcb_connection_t* conn, xcb_window_t root) {
    std::vector<Area> found;
    auto resources = Own(xcb_randr_get_screen_resources_current_reply(
        conn, xcb_randr_get_screen_resources_current(conn, root), nullptr));
    if (!resources)
        return found;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int n = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    // All requests go out before the first reply is awaited, so the loop below costs about one
    // round trip instead of one per CRTC.
    std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
    for (int i = 0; i < n; ++i)
        cookies.push_back(xcb_randr_get_crtc_info(conn, crtcs[i], resources->config_timestamp));
    for (auto cookie : cookies) {
        auto info = Own(xcb_randr_get_crtc_info_reply(conn, cookie, nullptr));
        // A CRTC without a mode is switched off and shows nothing.
        if (info && info->mode != XCB_NONE)
            found.push_back({info->x, info->y, info->width, info->height});
    }
    return found;
}

}  // namespace

std::vector<Area> ScreenAreas(const std::vector<Area>& monitors, int screenWidth,
                              int screenHeight) {
    std::vector<Area> areas;
    for (const Area& m : monitors) {
        const int x0 = std::max(m.x, 0);
        const int y0 = std::max(m.y, 0);
        const int x1 = std::min(m.x + m.width, screenWidth);
        const int y1 = std::min(m.y + m.height, screenHeight);
        // Edges rather than sizes are clipped: x = -100 with width 1920 on a 1920-wide screen
        // gives x0 = 0, x1 = 1820. A monitor wholly outside ends with x1 <= x0 or y1 <= y0.
        if (x1 <= x0 || y1 <= y0)
            continue;
        const Area a{x0, y0, x1 - x0, y1 - y0};
        // Compared after clipping, so monitors that differ only off screen also count as one.
        if (std::find(areas.begin(), areas.end(), a) == areas.end())
            areas.push_back(a);
    }
    if (areas.empty())
        areas.push_back({0, 0, screenWidth, screenHeight});
    return areas;
}

std::vector<Area> QueryMonitors(xcb_connection_t* conn, const xcb_screen_t& screen) {
    std::vector<Area> monitors;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_randr_id);
    if (ext != nullptr && ext->present) {
        auto version =
            Own(xcb_randr_query_version_reply(conn, xcb_randr_query_version(conn, 1, 5), nullptr));
        if (version) {
            const unsigned v = version->major_version * 100u + version->minor_version;
            if (v >= 105)
                monitors = RandrMonitors(conn, screen.root);
            // Also reached when a 1.5 server lists no monitors. The bound is 103 because the
            // "current" resources request, which does not probe the outputs again, came with RandR
            // 1.3.
            if (monitors.empty() && v >= 103)
                monitors = RandrCrtcs(conn, screen.root);
        }
    }
    return ScreenAreas(monitors, screen.width_in_pixels, screen.height_in_pixels);
}

}  // namespace scenara::desktop::x11
