#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/Foreground.h"
#include "platform/NotifyIcon.h"
#include "platform/ProcessStart.h"
#include "platform/RandomSource.h"
#include "platform/Screen.h"
#include "platform/SettingsStorage.h"
#include "platform/Wallpaper.h"

namespace scenara {

// A notification area for tests: it keeps the icons it was given and records every call.
class RecordingNotifyIcon final : public NotifyIcon {
  public:
    struct Call {
        std::uint32_t message;
        NOTIFYICONDATA data;
        bool result;
    };

    bool Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) override;
    bool HostPresent() const override { return hostPresent; }

    bool hostPresent = true;
    const std::vector<Call>& Calls() const { return calls_; }
    // The icon shown for (hWnd, uID), if any.
    std::optional<NOTIFYICONDATA> Icon(std::uint32_t hWnd, std::uint32_t uID) const;
    std::size_t IconCount() const { return icons_.size(); }

  private:
    std::vector<Call> calls_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, NOTIFYICONDATA> icons_;
};

class RecordingForeground final : public Foreground {
  public:
    bool SetForegroundWindow(std::uint32_t hWnd) override {
        calls.push_back(hWnd);
        return true;
    }
    std::vector<std::uint32_t> calls;
};

// A desktop for tests: it records every wallpaper call with the bytes the file held at that
// moment, which is what the desktop would have shown.
class RecordingWallpaper final : public Wallpaper {
  public:
    struct Call {
        unsigned action;
        unsigned param;
        std::string path;
        unsigned flags;
        std::optional<std::string> content;  // no value: no readable file was there
    };

    bool SystemParametersInfoA(unsigned uiAction, unsigned uiParam, const std::string& path,
                               unsigned fWinIni) override;

    // What the next calls answer: false is a desktop that refuses.
    bool answer = true;
    std::vector<Call> calls;
};

// A random source for tests: it gives the numbers it was told, then 0.
class ScriptedRandom final : public RandomSource {
  public:
    void Randomize() override {
        ++reseeds;
        if (whileReseeding)
            whileReseeding();
    }
    // Runs at each reseed: what happens to the folders between a change's two walks.
    std::function<void()> whileReseeding;
    double Rnd() override {
        if (values.empty())
            return 0.0;
        const double v = values.front();
        values.pop_front();
        return v;
    }
    std::deque<double> values;
    int reseeds = 0;
};

// A process start for tests: it records each start and answers as it was told (a task
// identifier, or a failure's number), then with task 4242.
class ScriptedProcessStart final : public ProcessStart {
  public:
    struct Start {
        std::string command;
        std::string argument;
        int windowStyle;
    };
    std::int64_t Shell(const std::string& command, const std::string& argument,
                       int windowStyle) override;

    // Positive: the task identifier returned; 0: a start that gives 0; negative: fails with that
    // RuntimeError number.
    std::deque<std::int64_t> answers;
    std::vector<Start> starts;
};

class FixedScreen final : public Screen {
  public:
    explicit FixedScreen(double twipsPerPixel = 15) : tpp_(twipsPerPixel) {}
    double TwipsPerPixelX() const override { return tpp_; }
    double TwipsPerPixelY() const override { return tpp_; }

  private:
    double tpp_;
};

// Settings kept in memory.
class MemorySettingsStorage final : public SettingsStorage {
  public:
    std::optional<std::string> Read(const std::string& app, const std::string& section,
                                    const std::string& key) override;
    void Write(const std::string& app, const std::string& section, const std::string& key,
               const std::string& value) override;
    bool Remove(const std::string& app, const std::string& section,
                const std::string& key) override;

    std::size_t Size() const { return values_.size(); }

  private:
    std::map<std::tuple<std::string, std::string, std::string>, std::string> values_;
};

}  // namespace scenara
