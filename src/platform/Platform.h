/*
 * Gathers references to the program's outside services in one aggregate, so that code given a
 * Platform reaches them all through it and owns none of them.
 */
#pragma once

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/FileDeletion.h"
#include "platform/FileSystem.h"
#include "platform/Foreground.h"
#include "platform/NotifyIcon.h"
#include "platform/Picture.h"
#include "platform/ProcessStart.h"
#include "platform/RandomSource.h"
#include "platform/Screen.h"
#include "platform/SettingsStorage.h"
#include "platform/Wallpaper.h"

namespace scenara {

// What the window reaches the world through.
struct Platform {
    // Aggregate initialisation binds these in declaration order, and a reference cannot be rebound
    // later.
    Clock& clock;
    Dialogs& dialogs;
    Screen& screen;
    FileSystem& fileSystem;
    SettingsStorage& settings;
    NotifyIcon& notifyIcon;
    Foreground& foreground;
    PictureLoader& pictureLoader;
    PictureSaver& pictureSaver;
    Wallpaper& wallpaper;
    RandomSource& random;
    ProcessStart& processStart;
    FileDeletion& fileDeletion;
};

}  // namespace scenara
