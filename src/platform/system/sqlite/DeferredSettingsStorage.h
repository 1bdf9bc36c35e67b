#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SettingsStorage.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"

namespace scenara {

// The settings database, opened (or made) at its first use instead of up front: start-up reads
// no setting before its window and tray icon are up, and opening the file takes a while.
// `opened` runs once, right after the open, with its outcome (to tell the user about a damaged
// or read-only file); a call that it makes here finds the storage open already.
class DeferredSettingsStorage final : public SettingsStorage {
  public:
    using Opened = std::function<void(const SqliteSettingsStorage::OpenOutcome&)>;

    DeferredSettingsStorage(std::string path, Opened opened)
        : path_(std::move(path)), opened_(std::move(opened)) {}

    // Whether the database has been opened yet.
    bool IsOpen() const { return outcome_.storage != nullptr; }

    std::optional<std::string> Read(const std::string& app, const std::string& section,
                                    const std::string& key) override {
        return Storage().Read(app, section, key);
    }
    std::vector<std::optional<std::string>> ReadKeys(
        const std::string& app, const std::string& section,
        const std::vector<std::string>& keys) override {
        return Storage().ReadKeys(app, section, keys);
    }
    void Write(const std::string& app, const std::string& section, const std::string& key,
               const std::string& value) override {
        Storage().Write(app, section, key, value);
    }
    bool Remove(const std::string& app, const std::string& section,
                const std::string& key) override {
        return Storage().Remove(app, section, key);
    }
    void BeginBatch() override { Storage().BeginBatch(); }
    void EndBatch() override { Storage().EndBatch(); }

  private:
    SettingsStorage& Storage() {
        if (!outcome_.storage) {
            outcome_ = SqliteSettingsStorage::Open(path_);
            if (opened_)
                std::exchange(opened_, nullptr)(outcome_);
        }
        return *outcome_.storage;
    }

    std::string path_;
    Opened opened_;
    SqliteSettingsStorage::OpenOutcome outcome_;
};

}  // namespace scenara
