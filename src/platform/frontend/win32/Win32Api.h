#pragma once

// The Windows headers, in the one form this front-end uses them: wide-character names, no min/max
// macros. (The program's own contracts name their constants in scopes of their own, nim::Add,
// spi::SetDeskWallpaper, ..., which no macro of these headers touches.)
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
