#pragma once

#include <memory>
#include <string>

#include "platform/Picture.h"
#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// The root window of the X display `displayName` (empty: $DISPLAY), for window managers with no
// desktop of their own: the bitmap, loaded with `loader`, scaled to fill each monitor keeping its
// aspect ratio (areas outside every monitor black), becomes the root window's background pixmap
// and is named in _XROOTPMAP_ID and ESETROOT_PMAP_ID, where pseudo-transparent terminals look
// for it. The pixmap outlives the call (its connection's resources are kept when it closes); the
// one an earlier setter left in both properties is freed. The root's depth must be that of a
// TrueColor visual of 16, 24 or 32 bits a pixel; any other display is refused. As the saver's
// watcher it shows the picture being saved on a thread of its own while the file is written
// (composed onto black, as the bitmap has it), and SetWallpaper of that path then reads nothing
// as long as the file's device, inode, size and modification time are those it had when saved.
// As the loader's watcher it shows a picture that can be made smaller (a JPEG photo, a bitmap's
// rows) from its smallest size that covers each monitor (its own size when none smaller does),
// on a thread of its own, as soon as that is had; the whole picture, when saved, is then taken
// as shown.
std::unique_ptr<WallpaperBackend> MakeX11RootBackend(PictureLoader& loader,
                                                     const std::string& displayName = {});

// How the pixels reach the X server.
enum class X11Upload {
    // The cheaper for a picture sent once: PutImage requests. Measured on Xvfb from 1920 x 1080
    // to 3840 x 2160, a fresh shared segment costs more than it saves (its pages are made and
    // faulted in for the one upload); a segment kept from one change to the next would cost its
    // size in resident memory between changes.
    Auto,
    Requests,  // in PutImage requests only, as over a network
    Shared,    // through MIT-SHM shared memory when the server offers it and can attach it
};

// As above, with the upload chosen.
std::unique_ptr<WallpaperBackend> MakeX11RootBackend(PictureLoader& loader,
                                                     const std::string& displayName,
                                                     X11Upload upload);

}  // namespace scenara::desktop
