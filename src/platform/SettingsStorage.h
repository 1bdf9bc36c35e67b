#pragma once

#include <optional>
#include <string>
#include <vector>

namespace scenara {

// Per-user persistent storage of text values, addressed by application, section and key. Names
// are used exactly as given (case matters); values are byte strings kept unchanged (newlines,
// quotes, NULs and bytes that are not UTF-8 included). Every call reaches the storage itself:
// nothing is cached, so a write is seen at once by the next read here and in any other process.
class SettingsStorage {
  public:
    virtual ~SettingsStorage() = default;

    // The stored value, or nothing when the key is absent. Fails with RuntimeError when the
    // storage cannot be read.
    virtual std::optional<std::string> Read(const std::string& app, const std::string& section,
                                            const std::string& key) = 0;

    // The values of `keys` of one section, in their order (nothing for an absent key), read as at
    // one moment. Fails as Read does. By default one Read per key; a storage that can read them
    // together does.
    virtual std::vector<std::optional<std::string>> ReadKeys(const std::string& app,
                                                             const std::string& section,
                                                             const std::vector<std::string>& keys) {
        std::vector<std::optional<std::string>> values;
        values.reserve(keys.size());
        for (const std::string& key : keys) values.push_back(Read(app, section, key));
        return values;
    }

    // Stores `value`, replacing any earlier one; durable once this returns. Fails with
    // RuntimeError (75, 61 for a full disk, 70 when locked too long) and then changes nothing.
    virtual void Write(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& value) = 0;

    // Removes the key; returns false (changing nothing) when it was absent. Fails with
    // RuntimeError when the storage cannot be written.
    virtual bool Remove(const std::string& app, const std::string& section,
                        const std::string& key) = 0;

    // Groups the calls up to the matching EndBatch into one change: it becomes durable as a
    // whole when EndBatch returns, and a crash or a failure before leaves none of it. Reads in
    // between see the batch's writes; other processes see them only at the end. Batches nest (the
    // outermost one counts). BeginBatch fails with RuntimeError (70 when locked too long);
    // EndBatch fails with RuntimeError when the change could not be made durable, and then none
    // of it was made. After a write of the batch failed, the batch may already be lost: then its
    // further writes and EndBatch fail too.
    virtual void BeginBatch() {}
    virtual void EndBatch() {}
};

// Runs the calls of its lifetime as one batch; End() finishes it (and may fail), the destructor
// finishes it quietly when End() was not reached.
class SettingsBatch {
  public:
    explicit SettingsBatch(SettingsStorage& storage) : storage_(storage) { storage_.BeginBatch(); }
    ~SettingsBatch() {
        if (open_)
            try {
                storage_.EndBatch();
            } catch (...) {
            }
    }
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;
    void End() {
        open_ = false;
        storage_.EndBatch();
    }

  private:
    SettingsStorage& storage_;
    bool open_ = true;
};

}  // namespace scenara
