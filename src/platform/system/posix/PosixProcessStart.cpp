/*
 * Starts an external program from a command line and one extra argument, and returns its process
 * id. The command is split into words, growing runs of the first words are tried as the program,
 * and the argument list is built before any fork. A double fork detaches the program, while a pipe
 * carries back its pid, the errno of a failed step, or both, told apart by sign. The parent reads
 * the pipe until it closes, reaps the middle process, and then returns the pid or raises.
 */
#include "platform/system/posix/PosixProcessStart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/RuntimeError.h"

extern char** environ;

namespace scenara {
namespace {

// Folders carry execute bits too, so the regular file test is what keeps them out. stat follows
// links, so a link to a program counts as one.
bool IsProgram(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Errors that mean the file cannot be run become FileNotFound, and shortages of memory, processes
// or argument space become OutOfMemory.
[[noreturn]] void RaiseForStart(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case ENOEXEC:
        case EISDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case ETXTBSY:
            err::raise(err::FileNotFound);
        case ENOMEM:
        case E2BIG:
        case EAGAIN:
            err::raise(err::OutOfMemory);
        default:
            err::raise(err::InvalidCall);
    }
}

// Writes one number to the pipe from a child: only calls that are safe after fork.
void Report(int fd, long value) {
    const char* p = reinterpret_cast<const char*>(&value);
    std::size_t left = sizeof value;
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

}  // namespace

std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            // The moved-from string has no specified content, so it is cleared before the next
            // word is gathered.
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the quotes are examined, so that '' yields an empty word instead of no word.
        inWord = true;
        if (c == '\'') {
            const std::size_t end = command.find('\'', i + 1);
            word +=
                command.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            // Leaves i on the closing quote, which the loop's increment then steps past. Without a
            // closing quote, i lands at the end and the loop stops.
            i = end == std::string::npos ? command.size() : end;
        } else if (c == '"') {
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                if (command[i] == '\\' && i + 1 < command.size() &&
                    std::string("\"\\$`\n").find(command[i + 1]) != std::string::npos)
                    ++i;
                word += command[i];
            }
        } else if (c == '\\') {
            if (i + 1 < command.size())
                word += command[++i];
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::optional<std::string> FindProgram(const std::string& word) {
    if (word.empty())
        return std::nullopt;
    if (word.find('/') != std::string::npos) {
        if (IsProgram(word))
            return word;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets a trailing colon count as one more, empty entry, which stands for the current
    // folder: "/bin:" tries /bin and then ".".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + word;
        if (IsProgram(candidate))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::int64_t PosixProcessStart::Shell(const std::string& command, const std::string& argument,
                                      int /*windowStyle*/) {
    // The window manager gives a new window the focus, as it does for any program started by
    // the user; there is nothing for us to ask of it.
    const std::vector<std::string> words = SplitCommand(command);
    std::optional<std::string> program;
    std::size_t used = 0;
    std::string name;
    // For the words /opt/My, Editor/run and -n, the first try is /opt/My and the second "/opt/My
    // Editor/run". If the second is a program, used is 2 and only -n is left as an argument.
    for (std::size_t n = 0; n < words.size() && !program; ++n) {
        name += (n ? " " : "") + words[n];
        program = FindProgram(name);
        used = n + 1;
    }
    if (!program)
        err::raise(err::FileNotFound);

    // Everything the children need is made before the fork: after it, only calls that are safe
    // in a copy of a program with threads.
    std::vector<std::string> args = {name};
    args.insert(args.end(), words.begin() + static_cast<std::ptrdiff_t>(used), words.end());
    args.push_back(argument);
    // argv points into the strings of args, so args must not change from here until execve.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec makes a successful execve close the last write end, and the parent takes that
    // end of data without an errno as success.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        RaiseForStart(errno);
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, because the close calls may overwrite errno.
        const int e = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        RaiseForStart(e);
    }
    if (child == 0) {
        // A session of its own, and a grandchild that init adopts: the editor outlives us and
        // is never left for us to reap.
        ::close(pipeFds[0]);
        ::setsid();
        const pid_t editor = ::fork();
        if (editor < 0) {
            Report(pipeFds[1], -errno);
            ::_exit(1);
        }
        if (editor > 0) {
            Report(pipeFds[1], editor);
            ::_exit(0);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        // If standard input was closed, open may return descriptor 0 itself; it is then in place
        // already and must stay open.
        if (null >= 0 && null != STDIN_FILENO) {
            ::dup2(null, STDIN_FILENO);
            ::close(null);
        }
        ::execve(program->c_str(), argv.data(), environ);
        // Reached only when execve fails. The negative sign sets an errno apart from the pid that
        // the middle process sends.
        Report(pipeFds[1], -errno);
        ::_exit(127);
    }

    ::close(pipeFds[1]);
    long pid = 0;
    int error = 0;
    long value = 0;
    for (;;) {
        const ssize_t r = ::read(pipeFds[0], &value, sizeof value);
        if (r < 0 && errno == EINTR)
            continue;
        // Anything but a full number ends the loop, normally the end of data once every write end
        // is closed. The pid and an errno may arrive in either order, so both are kept.
        if (r != static_cast<ssize_t>(sizeof value))
            break;
        if (value > 0)
            pid = value;
        else
            error = static_cast<int>(-value);
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Reaps the middle process, which exits right after its report, so that no zombie is left. Its
    // status is not used.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the pid, since a failed execve leaves both set: the pid then belongs to a
    // process that never became the program.
    if (error != 0)
        RaiseForStart(error);
    if (pid <= 0)
        err::raise(err::InvalidCall);
    return pid;
}

}  // namespace scenara
