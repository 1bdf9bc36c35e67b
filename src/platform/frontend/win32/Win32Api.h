#pragma once

// The Windows headers, in the one form this front-end uses them: wide-character names, no min/max
// macros. The program's own contracts name a few of the same constants (NIM_ADD, NIF_TIP,
// SPI_SETDESKWALLPAPER, ...) with the same values; the macros are taken away again so that those
// names keep meaning the program's own, whichever header comes first.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#undef NIM_ADD
#undef NIM_MODIFY
#undef NIM_DELETE
#undef NIF_MESSAGE
#undef NIF_ICON
#undef NIF_TIP
#undef SPI_SETDESKWALLPAPER
#undef SPIF_UPDATEINIFILE
#undef SPIF_SENDWININICHANGE
