#pragma once

#include <string>

// The program's folders in the user's own space, one implementation for each system
// (system/posix, system/windows).
namespace scenara {

// Where the settings database lives: $XDG_CONFIG_HOME/Scenara/settings.db, else
// ~/.config/Scenara/settings.db, on POSIX; %APPDATA%\Scenara\settings.db (the shell's roaming
// application data folder when the variable is not set) on Windows.
std::string SettingsDatabasePath();

// The program's own folder in the user's cache, which holds the stand-ins of bitmaps whose
// folders cannot be written, made if it is missing: $XDG_CACHE_HOME/Scenara (else
// ~/.cache/Scenara) on POSIX, %LOCALAPPDATA%\Scenara on Windows. Empty when there is none or it
// cannot be made.
std::string CacheFolder();

}  // namespace scenara
