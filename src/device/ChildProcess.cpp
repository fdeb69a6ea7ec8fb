/*
 * Starts one child program per object with posix_spawn, carries its output or a two-way
 * conversation over a descriptor, and collects its exit status. Start and StartTalking prepare the
 * descriptors and hand them to Spawn, which records the pid and the status; Kill and Wait then
 * work on these. ChildPid is not cleared after the wait, so once a spawn has succeeded both starts
 * refuse another run with EINVAL.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcess::~ChildProcess()
{
    // Both descriptors are closed before the wait: a child blocked on writing to a full pipe, or
    // waiting for more input, could otherwise keep Wait from returning.
    if (OutFd >= 0) close(OutFd);
    CloseTalk();
    if (ChildPid > 0 && !bWaited) Wait();
}

bool ChildProcess::Spawn(const std::vector<std::string>& argv, bool searchPath, posix_spawn_file_actions_t* actions)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = searchPath ? posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ)
                              : posix_spawn(&pid, args[0], actions, nullptr, args.data(), environ);
    if (rc != 0) {
        // posix_spawn returns the error number itself; errno need not be set.
        Result.SpawnError = rc;
        return false;
    }
    ChildPid = pid;
    Result.Started = true;
    bWaited = false;
    return true;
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
    const bool started = Spawn(argv, searchPath, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copy by now. As long as this side kept a write end open too, reading
    // would never reach the end of the output.
    if (catchOutput) close(pipeFds[1]);
    if (!started) {
        if (catchOutput) close(pipeFds[0]);
        return false;
    }
    OutFd = catchOutput ? pipeFds[0] : -1;
    return true;
}

bool ChildProcess::StartTalking(const std::vector<std::string>& argv, bool searchPath)
{
    Result = Status();
    if (argv.empty() || ChildPid > 0) {
        Result.SpawnError = EINVAL;
        return false;
    }
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        Result.SpawnError = errno;
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // One socket serves both directions. The copies made by dup2 lose close-on-exec, while the
    // pair's own descriptors close when the program is executed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const bool started = Spawn(argv, searchPath, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }
    TalkFdValue = fds[0];
    return true;
}

void ChildProcess::CloseTalk()
{
    if (TalkFdValue >= 0) close(TalkFdValue);
    TalkFdValue = -1;
}

void ChildProcess::Kill()
{
    // Once the child is reaped its pid may belong to another process, so it must not be signalled
    // any more.
    if (ChildPid <= 0 || bWaited) return;
    kill(ChildPid, SIGKILL);
    Wait();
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
        // An exit with status 3 gives ExitCode 3 and Signal 0; an end by SIGKILL gives Signal 9
        // and leaves ExitCode at -1.
        if (WIFEXITED(status)) Result.ExitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) Result.Signal = WTERMSIG(status);
    }
    return Result;
}
