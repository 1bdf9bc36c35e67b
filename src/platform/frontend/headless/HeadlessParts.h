#pragma once

#include "SystemFiles.h"  // the system's own (scenara_system)
#include "platform/Platform.h"
#include "platform/frontend/headless/HeadlessShell.h"
#include "platform/frontend/headless/ManualClock.h"
#include "platform/frontend/headless/ScriptedDialogs.h"

namespace scenara {

// The parts of the window's platform that a program on the headless toolkit (a tool or a
// benchmark) takes as they are: a manual clock, scripted boxes, a recording tray, the real file
// system. It brings the settings, the pictures and the desktop it works with.
struct HeadlessParts {
    ManualClock clock;
    ScriptedDialogs dialogs;
    FixedScreen screen;
    SystemFileSystem fileSystem;
    RecordingNotifyIcon tray;
    RecordingForeground foreground;
    ScriptedRandom scriptedRandom;
    ScriptedProcessStart processStart;
    SystemFileDeletion fileDeletion;

    // The platform with these parts; `random` defaults to the scripted one.
    Platform With(SettingsStorage& settings, PictureLoader& loader, PictureSaver& saver,
                  Wallpaper& wallpaper, RandomSource* random = nullptr) {
        return Platform{clock,
                        dialogs,
                        screen,
                        fileSystem,
                        settings,
                        tray,
                        foreground,
                        loader,
                        saver,
                        wallpaper,
                        random ? *random : scriptedRandom,
                        processStart,
                        fileDeletion};
    }
};

}  // namespace scenara
