#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingsStorage.h"

namespace scenara::test {

// Passes every call on to another storage, except the ones a test chooses to fail: those throw
// RuntimeError before reaching it, so the storage behind is left as it was. It also keeps a
// line for every call that reached it ("read Period/Minutes", "write Once/Once=1",
// "remove WallpaperLocation/Path 3"), for tests that check what was read and written, in order.
class FaultySettingsStorage final : public SettingsStorage {
  public:
    enum class Op { Read, Write, Remove };

    explicit FaultySettingsStorage(SettingsStorage& target) : target_(target) {}

    // Decides, for each call, whether it fails; nullptr (the default) lets every call through.
    std::function<bool(Op op, const std::string& section, const std::string& key)> failWhen;
    // The RuntimeError number a failing call throws.
    int errorNumber = 57;

    // Where each call that went through is written, when set.
    std::function<void(const std::string&)> log;

    // Makes every call of `op` fail.
    void FailEvery(Op op) {
        failWhen = [op](Op o, const std::string&, const std::string&) { return o == op; };
    }
    int Failures() const { return failures_; }

    std::optional<std::string> Read(const std::string& app, const std::string& section,
                                    const std::string& key) override;
    void Write(const std::string& app, const std::string& section, const std::string& key,
               const std::string& value) override;
    bool Remove(const std::string& app, const std::string& section,
                const std::string& key) override;
    void BeginBatch() override { target_.BeginBatch(); }
    void EndBatch() override { target_.EndBatch(); }

  private:
    void Enter(Op op, const std::string& section, const std::string& key, const std::string& line);

    SettingsStorage& target_;
    int failures_ = 0;
};

}  // namespace scenara::test
