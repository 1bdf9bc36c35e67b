/*
 * Read, Write and Remove first pass through Enter, which either raises the chosen error or logs
 * the line, and only then call the storage behind. A failed call therefore leaves no log line and
 * never gets to target_.
 */
#include "support/FaultySettingsStorage.h"

#include "platform/RuntimeError.h"

namespace scenara::test {

void FaultySettingsStorage::Enter(Op op, const std::string& section, const std::string& key,
                                  const std::string& line) {
    if (failWhen && failWhen(op, section, key)) {
        // Counted before the raise, since nothing after it runs.
        ++failures_;
        err::raise(errorNumber);
    }
    if (log)
        log(line);
}

std::optional<std::string> FaultySettingsStorage::Read(const std::string& app,
                                                       const std::string& section,
                                                       const std::string& key) {
    Enter(Op::Read, section, key, "read " + section + "/" + key);
    return target_.Read(app, section, key);
}

void FaultySettingsStorage::Write(const std::string& app, const std::string& section,
                                  const std::string& key, const std::string& value) {
    Enter(Op::Write, section, key, "write " + section + "/" + key + "=" + value);
    target_.Write(app, section, key, value);
}

bool FaultySettingsStorage::Remove(const std::string& app, const std::string& section,
                                   const std::string& key) {
    // Logged before target_ answers, so the line appears whatever Remove returns.
    Enter(Op::Remove, section, key, "remove " + section + "/" + key);
    return target_.Remove(app, section, key);
}

}  // namespace scenara::test
