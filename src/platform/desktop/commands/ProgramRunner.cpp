#include "platform/desktop/commands/ProgramRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace scenara::desktop {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Time the process group gets between SIGTERM and SIGKILL, taken out of the limit.
constexpr milliseconds kGrace{200};
// How long a killed child may take to die before it is left to a reaping thread.
constexpr milliseconds kDeathWait{500};
// How often the child is looked at when the kernel has no process descriptors.
constexpr milliseconds kPollStep{10};

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Moves `fd` above the standard descriptors, so that giving it to the child as its standard
// output can never clash with one of them.
int AboveStandard(int fd) {
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A pidfd is always close-on-exec.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Whether the child has ended. It is not reaped, so that its pid, which is also its group's id,
// cannot be given to another process while we may still signal the group.
bool HasEnded(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return true;  // ECHILD: it was reaped by somebody else
    }
}

// Waits for the child to end, at most until `until`.
bool WaitForEnd(pid_t pid, int pidFd, Clock::time_point until) {
    for (;;) {
        if (HasEnded(pid))
            return true;
        const auto now = Clock::now();
        if (now >= until)
            return false;
        auto wait = std::chrono::ceil<milliseconds>(until - now);
        if (pidFd < 0)
            wait = std::min(wait, kPollStep);
        pollfd fd{pidFd, POLLIN, 0};
        ::poll(&fd, pidFd < 0 ? 0 : 1, static_cast<int>(wait.count()));
    }
}

void Reap(pid_t pid, ProgramResult& result) {
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid)
        return;  // reaped by somebody else: how it ended is not known
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

// Reads what the pipe holds now. Returns false at its end.
bool ReadAvailable(int fd, std::string& output) {
    char chunk[4096];
    // Bounded, so that a writer that never stops cannot keep us here.
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            const std::size_t room = kOutputLimit - std::min(kOutputLimit, output.size());
            try {
                output.append(chunk, std::min(room, static_cast<std::size_t>(n)));
            } catch (...) {
                // Out of memory: keep what we have and go on draining.
            }
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

// Kills the child's group and waits a moment for the child to end; false when it is stuck (in
// the kernel), and then left to a thread that reaps it whenever it goes.
bool KillGroup(pid_t pid, int pidFd) {
    ::kill(-pid, SIGKILL);
    if (WaitForEnd(pid, pidFd, Clock::now() + kDeathWait))
        return true;
    try {
        std::thread([pid] {
            ProgramResult ignored;
            Reap(pid, ignored);
        }).detach();
    } catch (...) {
    }
    return false;
}

// Starts the program; returns its pid, or -1 with result.error set.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, ProgramResult& result) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors other code opened without O_CLOEXEC stay out of the child too.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    // Its own group, so that a timeout can end everything it started; signals as at login,
    // whatever the calling thread blocks or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setflags(
        &attr,
        static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = rc;
        return -1;
    }
    return pid;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, milliseconds limit) {
    ProgramResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = EINVAL;
        return result;
    }
    limit = std::max(limit, milliseconds{0});
    const auto deadline = Clock::now() + limit;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    Fd readEnd(AboveStandard(ends[0]));
    Fd writeEnd(AboveStandard(ends[1]));
    if (readEnd.Get() < 0 || writeEnd.Get() < 0) {
        result.error = EMFILE;
        return result;
    }
    ::fcntl(readEnd.Get(), F_SETFL, ::fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);

    pid_t pid = -1;
    try {
        pid = Spawn(argv, writeEnd.Get(), result);
    } catch (...) {
        result.error = ENOMEM;
    }
    writeEnd.Reset();
    if (pid < 0)
        return result;
    result.started = true;

    Fd pidFd(OpenPidFd(pid));
    const auto termAt = deadline - std::min(kGrace, limit / 4);
    bool pipeOpen = true;
    bool ended = false;
    bool termSent = false;
    for (;;) {
        const auto now = Clock::now();
        if (!termSent && now >= termAt) {
            ::kill(-pid, SIGTERM);
            termSent = true;
            result.timedOut = true;
        }
        if (now >= deadline)
            break;
        auto wait = std::chrono::ceil<milliseconds>((termSent ? deadline : termAt) - now);
        if (pidFd.Get() < 0)
            wait = std::min(wait, kPollStep);
        pollfd fds[2];
        nfds_t count = 0;
        if (pidFd.Get() >= 0)
            fds[count++] = pollfd{pidFd.Get(), POLLIN, 0};
        const nfds_t pipeIndex = count;
        if (pipeOpen)
            fds[count++] = pollfd{readEnd.Get(), POLLIN, 0};
        const int ready = ::poll(count ? fds : nullptr, count, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && pipeOpen && fds[pipeIndex].revents != 0)
            pipeOpen = ReadAvailable(readEnd.Get(), result.output);
        if ((pidFd.Get() >= 0 && ready > 0 && fds[0].revents != 0) || pidFd.Get() < 0 ||
            !pipeOpen) {
            if (HasEnded(pid)) {
                ended = true;
                break;
            }
        }
    }
    // What it wrote before it ended is in the pipe already; whatever it left running may keep
    // the pipe open, so it is not waited for.
    if (pipeOpen)
        ReadAvailable(readEnd.Get(), result.output);

    if (!ended) {
        if (!termSent) {
            ::kill(-pid, SIGTERM);
            result.timedOut = true;
        }
        WaitForEnd(pid, pidFd.Get(), deadline);
    }
    // The group's id is still ours: the child is not reaped yet.
    if (result.timedOut && !KillGroup(pid, pidFd.Get()))
        return result;
    Reap(pid, result);
    return result;
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

RunningProgram& RunningProgram::operator=(RunningProgram&& other) noexcept {
    if (this != &other) {
        End();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

bool RunningProgram::Start(const std::vector<std::string>& argv) {
    End();
    if (argv.empty() || argv[0].empty())
        return false;
    Fd null(AboveStandard(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    if (null.Get() < 0)
        return false;
    ProgramResult result;
    try {
        pid_ = Spawn(argv, null.Get(), result);
    } catch (...) {
        pid_ = -1;
    }
    return pid_ > 0;
}

bool RunningProgram::RunsAfter(milliseconds wait) {
    if (pid_ <= 0)
        return false;
    Fd pidFd(OpenPidFd(pid_));
    if (!WaitForEnd(pid_, pidFd.Get(), Clock::now() + wait))
        return true;
    ProgramResult ignored;
    Reap(pid_, ignored);
    pid_ = -1;
    return false;
}

void RunningProgram::End() {
    if (pid_ <= 0)
        return;
    const pid_t pid = pid_;
    pid_ = -1;
    Fd pidFd(OpenPidFd(pid));
    if (!HasEnded(pid)) {
        ::kill(-pid, SIGTERM);
        if (!WaitForEnd(pid, pidFd.Get(), Clock::now() + kGrace) && !KillGroup(pid, pidFd.Get()))
            return;
    }
    ProgramResult ignored;
    Reap(pid, ignored);
}

}  // namespace scenara::desktop
