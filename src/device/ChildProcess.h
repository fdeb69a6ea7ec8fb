#pragma once
// Runs a program with an explicit argument list (no shell), standard input from /dev/null,
// standard error shared with this process, and standard output either shared or caught in a pipe.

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

    pid_t ChildPid = -1;
    int OutFd = -1;
    bool bWaited = false;
    Status Result;
};
