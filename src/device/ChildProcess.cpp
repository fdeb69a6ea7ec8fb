#include "ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcess::~ChildProcess()
{
    if (OutFd >= 0) close(OutFd);
    if (ChildPid > 0 && !bWaited) Wait();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool catchOutput, bool searchPath)
{
    Result = Status();
    if (argv.empty() || ChildPid > 0) {
        Result.SpawnError = EINVAL;
        return false;
    }
    int pipeFds[2] = {-1, -1};
    if (catchOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
        Result.SpawnError = errno;
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (catchOutput) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = searchPath ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                              : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (catchOutput) close(pipeFds[1]);
    if (rc != 0) {
        if (catchOutput) close(pipeFds[0]);
        Result.SpawnError = rc;
        return false;
    }
    ChildPid = pid;
    OutFd = catchOutput ? pipeFds[0] : -1;
    Result.Started = true;
    bWaited = false;
    return true;
}

long ChildProcess::ReadSome(char* buffer, size_t size)
{
    if (OutFd < 0) return 0;
    for (;;) {
        const ssize_t n = read(OutFd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(OutFd);
            OutFd = -1;
        }
        return static_cast<long>(n);
    }
}

ChildProcess::Status ChildProcess::Wait()
{
    if (ChildPid <= 0 || bWaited) return Result;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(ChildPid, &status, 0);
    } while (r < 0 && errno == EINTR);
    bWaited = true;
    if (r == ChildPid) {
        if (WIFEXITED(status)) Result.ExitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) Result.Signal = WTERMSIG(status);
    }
    return Result;
}
