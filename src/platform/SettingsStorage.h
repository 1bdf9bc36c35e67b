#pragma once

#include <optional>
#include <string>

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

    // Stores `value`, replacing any earlier one; durable once this returns. Fails with
    // RuntimeError (75, 61 for a full disk, 70 when locked too long) and then changes nothing.
    virtual void Write(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& value) = 0;

    // Removes the key; returns false (changing nothing) when it was absent. Fails with
    // RuntimeError when the storage cannot be written.
    virtual bool Remove(const std::string& app, const std::string& section,
                        const std::string& key) = 0;
};

}  // namespace scenara
