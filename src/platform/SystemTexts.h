#pragma once

// The texts of the picture commands that name something of the system the program runs on: an
// example of an editor's command line, and where a deleted file goes. Each system's folder
// words them (system/posix/PosixTexts.cpp, system/windows/WinTexts.cpp).
namespace scenara::texts {

extern const char* const kEditorExample;
extern const char* const kDeleteNote;

}  // namespace scenara::texts
