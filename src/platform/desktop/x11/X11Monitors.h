#pragma once

#include <xcb/xcb.h>

#include <vector>

namespace scenara::desktop::x11 {

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Area&) const = default;
};

// The areas of the screen's monitors, each cut to the screen, without empty ones and without
// repeats (mirrored outputs), in the order given; the whole screen when none is left.
std::vector<Area> ScreenAreas(const std::vector<Area>& monitors, int screenWidth, int screenHeight);

// The monitors of `screen` as RandR 1.5 lists them, else its active CRTCs (RandR 1.2), else the
// whole screen; cut to the screen as ScreenAreas does.
std::vector<Area> QueryMonitors(xcb_connection_t* conn, const xcb_screen_t& screen);

}  // namespace scenara::desktop::x11
