/*
 * Passes the wallpaper call on to Windows, through the ANSI entry point for an ASCII path and the
 * UTF-16 one otherwise.
 */
#include "platform/desktop/windows/Win32Wallpaper.h"

#include <windows.h>

#include "platform/system/windows/Utf16.h"

namespace scenara {

bool Win32Wallpaper::SystemParametersInfoA(unsigned uiAction, unsigned uiParam,
                                           const std::string& path, unsigned fWinIni) {
    if (Ascii(path)) {
        // The API takes a non-const pointer, hence the copy.
        std::string copy = path;
        return ::SystemParametersInfoA(uiAction, uiParam, copy.data(), fWinIni) != FALSE;
    }
    std::wstring wide = Wide(path);
    return ::SystemParametersInfoW(uiAction, uiParam, wide.data(), fWinIni) != FALSE;
}

}  // namespace scenara
