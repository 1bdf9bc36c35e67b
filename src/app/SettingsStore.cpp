/*
 * Passes each call on to the storage, adding the default for absent values and the error for
 * deleting an absent key.
 */
#include "app/SettingsStore.h"

#include "platform/RuntimeError.h"

namespace scenara {

std::string SettingsStore::GetSetting(const std::string& app, const std::string& section,
                                      const std::string& key,
                                      const std::string& defaultValue) const {
    auto v = storage_.Read(app, section, key);
    return v ? *v : defaultValue;
}

std::vector<std::string> SettingsStore::GetSettings(const std::string& app,
                                                    const std::string& section,
                                                    const std::vector<std::string>& keys,
                                                    const std::string& defaultValue) const {
    // The result must hold one entry per key, in the order of `keys`: the loop below matches
    // nothing by name.
    std::vector<std::optional<std::string>> read = storage_.ReadKeys(app, section, keys);
    std::vector<std::string> values;
    values.reserve(read.size());
    // With "1" stored for the first of two keys and default "0", this gives {"1", "0"}.
    for (std::optional<std::string>& v : read) values.push_back(v ? std::move(*v) : defaultValue);
    return values;
}

void SettingsStore::SaveSetting(const std::string& app, const std::string& section,
                                const std::string& key, const std::string& value) {
    storage_.Write(app, section, key, value);
}

void SettingsStore::DeleteSetting(const std::string& app, const std::string& section,
                                  const std::string& key) {
    // The folder removal in FrmMain takes this number as "no folder selected" and stops; another
    // number would be retried.
    if (!storage_.Remove(app, section, key))
        err::raise(err::InvalidCall);
}

}  // namespace scenara
