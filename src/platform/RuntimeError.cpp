/*
 * Turns an error number into its fixed text, which raise() puts into the RuntimeError it throws;
 * 53, for instance, gives "File not found".
 */
#include "platform/RuntimeError.h"

namespace scenara::err {

// The result points to a string literal: it is never null, must not be freed and stays valid for
// the whole run.
const char* describe(int number) noexcept {
    switch (number) {
        case InvalidCall:
            return "Invalid procedure call or argument";
        case Overflow:
            return "Overflow";
        case OutOfMemory:
            return "Out of memory";
        case TypeMismatch:
            return "Type mismatch";
        case FileNotFound:
            return "File not found";
        case DeviceIO:
            return "Device I/O error";
        case DiskFull:
            return "Disk full";
        case PermissionDenied:
            return "Permission denied";
        case PathFileAccess:
            return "Path/File access error";
        case PathNotFound:
            return "Path not found";
        case InvalidPropertyValue:
            return "Invalid property value";
        case InvalidIndex:
            return "Invalid property array index";
        case InvalidPicture:
            return "Invalid picture";
        // Zero and negative numbers land here too, so raise() accepts any int.
        default:
            return "Application-defined or object-defined error";
    }
}

}  // namespace scenara::err
