#pragma once

#include <string>
#include <vector>

#include "platform/SettingsStorage.h"

namespace scenara {

// The program's settings: text values by application, section and key, kept in the per-user
// storage. Nothing is cached; every call reads or writes the storage.
class SettingsStore {
  public:
    explicit SettingsStore(SettingsStorage& storage) : storage_(storage) {}

    // The stored text, or `defaultValue` when the key (or its section, or the application) is
    // absent. A key that holds the empty text gives the empty text.
    std::string GetSetting(const std::string& app, const std::string& section,
                           const std::string& key, const std::string& defaultValue) const;

    // GetSetting of each of `keys` of one section, read together.
    std::vector<std::string> GetSettings(const std::string& app, const std::string& section,
                                         const std::vector<std::string>& keys,
                                         const std::string& defaultValue) const;

    // Stores `value`, creating what is needed and replacing an earlier value.
    void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& value);

    // Removes that one key. Fails with RuntimeError 5, changing nothing, when it is absent.
    void DeleteSetting(const std::string& app, const std::string& section, const std::string& key);

  private:
    SettingsStorage& storage_;
};

}  // namespace scenara
