// A child process of the command: posix_spawn with its output in files, polled, killed.
#include "app/common/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace xpromo::app {

namespace fs = std::filesystem;

ChildProcess::ChildProcess(const ChildLaunch& launch) {
    if (launch.argv.empty())
        throw std::invalid_argument("ChildProcess: no program");
    // Keyed by name, so an entry of launch.env replaces the inherited one and the child gets each
    // name once.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Split at the first '=', so a value may itself contain '='.
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : launch.env)
        vars[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : vars)
        envText.push_back(name + "=" + value);
    // The pointers are taken only once envText is complete, because a push_back that reallocates
    // would leave them dangling. envText and argvText must outlive the posix_spawn call.
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText = launch.argv;
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child; the copy that dup2 makes on its stdout
    // stays open across exec.
    if (launch.stdoutPipe && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    auto output = [&](int fd, const fs::path& file) {
        if (!file.empty()) {
            posix_spawn_file_actions_addopen(&actions, fd, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
    };
    if (launch.stdoutPipe)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        output(STDOUT_FILENO, launch.stdoutFile);
    output(STDERR_FILENO, launch.stderrFile);
    // The actions run in the order added. With the folder change last, relative output files
    // resolve from this process's folder, while a relative argv[0] resolves from the new one.
    if (!launch.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (launch.stdoutPipe) {
        // The parent must drop its write end, or a reader of StdoutFd() would never see end of
        // file.
        close(pipeFds[1]);
        stdout_ = pipeFds[0];
    }
    // posix_spawn returns the error number instead of setting errno. The destructor does not run
    // when a constructor throws, so the pipe's read end is closed here.
    if (rc != 0) {
        pid_ = -1;
        if (stdout_ >= 0)
            close(stdout_);
        throw std::runtime_error("cannot start " + launch.argv[0] + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess() {
    if (!Poll())
        Kill();
    if (stdout_ >= 0)
        close(stdout_);
}

void ChildProcess::Signal(int signal) {
    // Polling first avoids signalling a pid that has been reaped and that the system may have
    // given to another process.
    if (!Poll())
        kill(pid_, signal);
}

std::optional<int> ChildProcess::Poll() {
    // A child can be reaped only once, so its status is kept and later calls return it.
    if (status_ || pid_ <= 0)
        return status_;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    // A child ended by SIGKILL (9) gives 128 + 9 = 137. A result of 0 from waitpid means it still
    // runs, and status_ stays empty.
    if (r == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else if (r < 0)
        status_ = 127;  // not ours to reap any more: count it as ended
    return status_;
}

void ChildProcess::Kill() {
    if (status_ || pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    int status = 0;
    // This wait blocks, but SIGKILL cannot be caught or ignored.
    if (waitpid(pid_, &status, 0) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else
        status_ = 128 + SIGKILL;
}

fs::path SelfExecutable() {
    return fs::read_symlink("/proc/self/exe");
}

}  // namespace xpromo::app
