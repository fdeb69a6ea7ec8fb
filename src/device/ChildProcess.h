#pragma once
// Runs a program with an explicit argument list (no shell) and standard error shared with this
// process: either with standard input from /dev/null and standard output shared or caught in a
// pipe (Start), or talking: standard input and output joined to one end of a socket pair whose
// other end this side writes requests to and reads answers from (StartTalking).

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
public:
    struct Status {
        bool Started = false;
        int SpawnError = 0;  // errno of a failed start
        int ExitCode = -1;   // the exit status when the program exited
        int Signal = 0;      // the signal that ended it, 0 when it exited
        bool Succeeded() const { return Started && Signal == 0 && ExitCode == 0; }
    };

    ChildProcess() = default;
    ~ChildProcess();  // closes the pipe and reaps a child that was not waited for
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program: a path, or a bare name looked up in PATH when searchPath is set.
    bool Start(const std::vector<std::string>& argv, bool catchOutput, bool searchPath);

    // Starts the program talking; TalkFd() is this side's end of the socket pair (close-on-exec;
    // writes to it with MSG_NOSIGNAL do not raise SIGPIPE when the program has gone).
    bool StartTalking(const std::vector<std::string>& argv, bool searchPath);
    int TalkFd() const { return TalkFdValue; }
    // Closes this side's end: the program sees the end of its input.
    void CloseTalk();
    // Ends the program started here at once (SIGKILL) and reaps it; nothing when none runs.
    void Kill();

    // Reads the caught output until its end; each chunk goes to onChunk. Returns when the
    // program and everything it started have closed their standard output.
    template <typename F>
    void ReadOutputToEnd(F onChunk)
    {
        char buffer[4096];
        for (;;) {
            const long n = ReadSome(buffer, sizeof buffer);
            if (n <= 0) break;
            onChunk(buffer, static_cast<size_t>(n));
        }
    }

    // Waits for the program to end. Safe to call once; later calls return the same status.
    Status Wait();

    pid_t Pid() const { return ChildPid; }
    const Status& LastStatus() const { return Result; }

private:
    long ReadSome(char* buffer, size_t size);  // 0 at the end, -1 on error
    // Spawns argv with stdin and stdout set up by the actions; fills the status.
    bool Spawn(const std::vector<std::string>& argv, bool searchPath, posix_spawn_file_actions_t* actions);

    pid_t ChildPid = -1;
    int OutFd = -1;
    int TalkFdValue = -1;
    bool bWaited = false;
    Status Result;
};
