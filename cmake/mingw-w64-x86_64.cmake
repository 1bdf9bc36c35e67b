# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which the C++
# standard library's threads and mutexes need). The tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(scenara_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${scenara_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${scenara_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${scenara_mingw}-windres)

# The static libraries that scripts/windows-deps builds from Debian's source packages.
set(SCENARA_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix" CACHE PATH
  "The prefix of the cross-built libraries (scripts/windows-deps)")
set(CMAKE_FIND_ROOT_PATH ${SCENARA_WINDOWS_DEPS} /usr/${scenara_mingw})
set(CMAKE_PREFIX_PATH ${SCENARA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${SCENARA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# One file: the C and C++ runtimes and the thread library are linked in, so the program imports
# only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, through a wrapper that keeps one prefix and one server per build.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run")
