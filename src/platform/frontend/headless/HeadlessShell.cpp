/*
 * Test doubles for the desktop shell, keeping their state in memory. The notification area, the
 * wallpaper and the process start log each call with what it was given, whether or not it
 * succeeds, so a test can check refused calls too. The settings store is a plain map from
 * application, section and key to a value.
 */
#include "platform/frontend/headless/HeadlessShell.h"

#include "platform/RuntimeError.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>

namespace scenara {

// An icon is identified by window and number together. Adding one that is present fails, as does
// modifying or deleting one that is absent; a failed call leaves the icons as they were.
bool RecordingNotifyIcon::Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) {
    const auto id = std::make_pair(data.hWnd, data.uID);
    const bool present = icons_.count(id) != 0;
    bool ok = false;
    switch (dwMessage) {
        case nim::Add:
            ok = !present;
            if (ok)
                icons_[id] = data;
            break;
        case nim::Modify:
            ok = present;
            if (ok)
                icons_[id] = data;
            break;
        case nim::Delete:
            ok = present;
            if (ok)
                icons_.erase(id);
            break;
        default:
            break;
    }
    calls_.push_back({dwMessage, data, ok});
    return ok;
}

std::optional<NOTIFYICONDATA> RecordingNotifyIcon::Icon(std::uint32_t hWnd,
                                                        std::uint32_t uID) const {
    auto it = icons_.find({hWnd, uID});
    if (it == icons_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> MemorySettingsStorage::Read(const std::string& app,
                                                       const std::string& section,
                                                       const std::string& key) {
    auto it = values_.find({app, section, key});
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void MemorySettingsStorage::Write(const std::string& app, const std::string& section,
                                  const std::string& key, const std::string& value) {
    values_[{app, section, key}] = value;
}

bool MemorySettingsStorage::Remove(const std::string& app, const std::string& section,
                                   const std::string& key) {
    return values_.erase({app, section, key}) != 0;
}

bool RecordingWallpaper::SystemParametersInfoA(unsigned uiAction, unsigned uiParam,
                                               const std::string& path, unsigned fWinIni) {
    Call call{uiAction, uiParam, path, fWinIni, std::nullopt};
    std::error_code ec;
    std::ifstream in;
    // With ec, a failed status query gives false instead of an exception. An empty file still
    // yields a value, the empty string, unlike one that cannot be opened.
    if (std::filesystem::is_regular_file(path, ec))
        in.open(path, std::ios::binary);
    if (in.is_open()) {
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.bad())
            call.content = std::move(bytes);
    }
    calls.push_back(std::move(call));
    return answer;
}

std::int64_t ScriptedProcessStart::Shell(const std::string& command, const std::string& argument,
                                         int windowStyle) {
    starts.push_back({command, argument, windowStyle});
    std::int64_t answer = 4242;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    // The start is recorded and its answer used up before this raises: with answers 7 and -53, the
    // first call returns 7, the second raises error 53 and the third returns 4242.
    if (answer < 0)
        err::raise(static_cast<int>(-answer));
    return answer;
}

}  // namespace scenara
