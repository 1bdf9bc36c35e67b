#pragma once

// The texts of the picture commands that name something of the system the program runs on: an
// example of an editor's command line, and where a deleted file goes.
namespace scenara::texts {

#ifdef _WIN32
inline constexpr const char* kEditorExample = "'C:\\Program Files\\Paint Shop Pro 6\\Psp.exe'";
inline constexpr const char* kDeleteNote = "This delete function does NOT use the recycle bin.";
#else
inline constexpr const char* kEditorExample = "'gimp'";
inline constexpr const char* kDeleteNote =
    "The file is deleted for good: it does NOT go to the trash.";
#endif

}  // namespace scenara::texts
