// Runs the command itself as a user would, for the figures that include its start-up.
#include "bench/command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

// Measures one run of a command: wall time, processor time and peak memory. RunCommand sends the
// arguments through a pipe to a forked runner, whose Serve loop calls SpawnAndWait and sends a
// Reply back through a second pipe. StartCommandRunner sets this up and must come before the first
// RunCommand that is to use it; without a runner, RunCommand spawns the command itself. The pipes
// carry one request and one answer at a time.
extern char** environ;

namespace xpromo::bench {

namespace {

// Needs at least one argument, and the first must be a path, since posix_spawn does not search
// PATH. The pointers borrow from args.
std::optional<CommandRun> SpawnAndWait(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage would add up all children waited
    // for so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    const auto end = std::chrono::steady_clock::now();
    // A run that failed gives no figures, so an early exit cannot pass for a fast run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return CommandRun{std::chrono::duration<double>(end - start).count(),
                      seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

// The runner's ends of the pipes, as seen from the bench; -1 when it is not running.
int toRunner = -1, fromRunner = -1;

// A pipe may take only part of the data: if 60 of 100 bytes go through, the next round writes the
// other 40.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// End of file counts as failure, which is how Serve learns that the bench has closed its end.
bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Sent as raw bytes. Both ends are the same program after a fork, so layout and padding agree;
// members must stay plain values, not pointers or strings.
struct Reply {
    int ok = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
};

// The runner: one request a command line (a count, then each argument's length and bytes),
// one Reply back, until the bench closes the pipe.
[[noreturn]] void Serve(int in, int out) {
    for (;;) {
        std::uint32_t count = 0;
        // _exit skips the exit handlers and stream buffers copied from the bench by the fork,
        // which would otherwise run or be flushed twice.
        if (!ReadAll(in, &count, sizeof count))
            _exit(0);
        std::vector<std::string> args(count);
        for (std::string& arg : args) {
            std::uint32_t size = 0;
            if (!ReadAll(in, &size, sizeof size))
                _exit(0);
            arg.resize(size);
            if (size > 0 && !ReadAll(in, arg.data(), size))
                _exit(0);
        }
        Reply reply;
        if (auto run = SpawnAndWait(args))
            reply = {1, run->seconds, run->cpuSeconds, run->peakKiB};
        // A failed run is answered too, with ok at 0, as the bench is blocked waiting for a reply.
        if (!WriteAll(out, &reply, sizeof reply))
            _exit(0);
    }
}

}  // namespace

void StartCommandRunner() {
    int request[2], answer[2];
    if (pipe(request) != 0 || pipe(answer) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        // While the runner held its own copy of the write end, it would never see end of file on
        // its requests.
        close(request[1]);
        close(answer[0]);
        // Serve does not return, so the child never runs on into the bench's code.
        Serve(request[0], answer[1]);
    }
    close(request[0]);
    // With this copy closed, a runner that dies gives the bench end of file instead of an endless
    // wait.
    close(answer[1]);
    if (pid < 0) {
        close(request[1]);
        close(answer[0]);
        return;
    }
    toRunner = request[1];
    fromRunner = answer[0];
}

std::optional<CommandRun> RunCommand(const std::vector<std::string>& args) {
    if (toRunner < 0)
        return SpawnAndWait(args);
    const auto count = static_cast<std::uint32_t>(args.size());
    bool ok = WriteAll(toRunner, &count, sizeof count);
    for (const std::string& arg : args) {
        const auto size = static_cast<std::uint32_t>(arg.size());
        // After the first failed write nothing more is sent.
        ok = ok && WriteAll(toRunner, &size, sizeof size) &&
             WriteAll(toRunner, arg.data(), arg.size());
    }
    Reply reply;
    if (!ok || !ReadAll(fromRunner, &reply, sizeof reply) || !reply.ok)
        return std::nullopt;
    return CommandRun{reply.seconds, reply.cpuSeconds, reply.peakKiB};
}

std::string CommandPath() {
#ifdef XPROMO_COMMAND
    return XPROMO_COMMAND;
#else
    return {};
#endif
}

}  // namespace xpromo::bench
