#pragma once

// The file system and the file deletion of the system built for, by one name on every system,
// for the parts that take the real ones as they are (the headless platform, the tests). Each
// system's folder has this header; CMake puts the folder of the system built for on the include
// path (scenara_system).
#include "platform/system/posix/PosixFileDeletion.h"
#include "platform/system/posix/PosixFileSystem.h"

namespace scenara {

using SystemFileSystem = PosixFileSystem;
using SystemFileDeletion = PosixFileDeletion;

}  // namespace scenara
