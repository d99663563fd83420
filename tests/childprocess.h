// SPDX-License-Identifier: AGPL-3.0-or-later
// A program run as a child with what JUCE's ChildProcess cannot set: its
// standard streams from and to files, its environment and a limit on the
// size of the files it writes; then signalled, and waited for with a time
// limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace childprocess {

struct Setup {
    std::vector<std::string> args;  // the program first
    std::string input = "/dev/null";
    std::string output = "/dev/null";
    std::string errors = "/dev/null";
    std::vector<std::string> environment;  // "NAME=value" entries that replace or add to the parent's
    long long filesizelimit = -1;          // bytes; a write beyond fails with EFBIG (-1: none)
};

class Child {
public:
    explicit Child(const Setup &setup)
    {
        // Everything the child needs is made before the fork: between fork
        // and exec only async-signal-safe calls are allowed.
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string &own : setup.environment)
                replaced = replaced || entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), setup.environment.begin(), setup.environment.end());
        std::vector<char *> argv, envp;
        for (const std::string &a : setup.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);

        id = fork();
        if (id != 0)
            return;
        const auto redirect = [](const std::string &file, int fd, int flags) {
            const int opened = open(file.c_str(), flags, 0644);
            if (opened < 0 || dup2(opened, fd) < 0)
                _exit(127);
            close(opened);
        };
        redirect(setup.input, STDIN_FILENO, O_RDONLY);
        redirect(setup.output, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(setup.errors, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        if (setup.filesizelimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(setup.filesizelimit), static_cast<rlim_t>(setup.filesizelimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Ignored, the signal leaves the write to fail, as a full disk would.
            ::signal(SIGXFSZ, SIG_IGN);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    ~Child()
    {
        if (id > 0 && !done) {
            kill(id, SIGKILL);
            waitpid(id, &status, 0);
        }
    }

    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return id > 0; }
    void signal(int sig) const { kill(id, sig); }

    // False when it still runs after the timeout.
    bool wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done) {
            const pid_t r = waitpid(id, &status, WNOHANG);
            done = r == id || r < 0;
            if (!done && std::chrono::steady_clock::now() >= end)
                return false;
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // After wait: the exit code, or 128 plus the signal that ended it, as a shell reports it.
    int status128() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

private:
    pid_t id = -1;
    int status = 0;
    bool done = false;
};

}  // namespace childprocess
