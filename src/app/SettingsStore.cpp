/*
 * Passes settings calls straight to the storage and turns its answer for an absent key into the
 * caller's default text or a raised error.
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

void SettingsStore::SaveSetting(const std::string& app, const std::string& section,
                                const std::string& key, const std::string& value) {
    storage_.Write(app, section, key, value);
}

void SettingsStore::DeleteSetting(const std::string& app, const std::string& section,
                                  const std::string& key) {
    // A false result becomes InvalidCall, the number that FrmMain::RemoveSelectedFolder answers
    // with its message about selecting a folder.
    if (!storage_.Remove(app, section, key))
        err::raise(err::InvalidCall);
}

}  // namespace scenara
