/*
 * Runs a test body directly when the process is not root, and otherwise in a forked child that
 * drops its rights first. The child's exit status carries the result back: 0 for passed, 1 for
 * failed, 77 for rights that could not be dropped, which the parent turns into a skip.
 */
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <exception>

namespace scenara::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 77;

void RunReportingFailures(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "threw " << e.what();
    } catch (...) {
        ADD_FAILURE() << "threw something that is no exception";
    }
}

}  // namespace

void AsUnprivileged(const std::function<void()>& body) {
    if (::geteuid() != 0) {
        RunReportingFailures(body);
        return;
    }
    // Output still buffered at the fork would otherwise be written twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "cannot start a child process";
    if (pid == 0) {
        // The user goes last: once it has changed, the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(kCannotDrop);
        RunReportingFailures(body);
        // _exit does not flush the C streams, so failure messages could be lost without this.
        std::fflush(nullptr);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop)
        GTEST_SKIP() << "root's rights cannot be given up here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as user " << kNobody << " failed (its failures are above); status "
        << status;
}

}  // namespace scenara::test
