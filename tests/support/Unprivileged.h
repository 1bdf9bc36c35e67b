#pragma once

#include <functional>

namespace scenara::test {

// Runs `body` where file permissions bind, as they do for an ordinary user. Run by root (as CI
// runs the suite), `body` runs in a child process that has given up root's rights for those of
// "nobody" (user and group 65534); its test failures are reported as they happen and fail the
// calling test. Anything `body` touches must be made inside it, by the user it runs as. Where
// root's rights cannot be given up, the test is skipped with the reason.
void AsUnprivileged(const std::function<void()>& body);

}  // namespace scenara::test
