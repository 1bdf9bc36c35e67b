#pragma once

// The file system and the file deletion of the system built for, by one name on every system,
// for the parts that take the real ones as they are. Both headers also declare
// SettingsDatabasePath().
#ifdef _WIN32
#include "platform/system/windows/WinFileDeletion.h"
#include "platform/system/windows/WinFileSystem.h"
#else
#include "platform/system/posix/PosixFileDeletion.h"
#include "platform/system/posix/PosixFileSystem.h"
#endif

namespace scenara {

#ifdef _WIN32
using SystemFileSystem = WinFileSystem;
using SystemFileDeletion = WinFileDeletion;
#else
using SystemFileSystem = PosixFileSystem;
using SystemFileDeletion = PosixFileDeletion;
#endif

}  // namespace scenara
