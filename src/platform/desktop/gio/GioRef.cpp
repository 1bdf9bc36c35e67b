/*
 * Builds file URIs and alternative spellings of paths by string work alone, without looking at the
 * disk.
 */
#include "platform/desktop/gio/GioRef.h"

namespace scenara::desktop::gio {

std::string FileUri(const std::string& path) {
    // An embedded NUL would end c_str() early and name another file.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return {};
    CharsPtr uri{g_filename_to_uri(path.c_str(), nullptr, nullptr)};
    return uri ? std::string{uri.get()} : std::string{};
}

std::string SameFileAlias(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return path.substr(0, slash + 1) + "./" + path.substr(slash + 1);
}

}  // namespace scenara::desktop::gio
