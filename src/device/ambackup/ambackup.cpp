// ambackup: has a connected device write its backup into a folder.
//
//   ambackup --backup --target UDID --root FOLDER
//
// Creates FOLDER (with its parents) when missing, then runs
//   idevicebackup2 -u UDID backup FOLDER
// which writes the backup into FOLDER/UDID. The tool's output is passed through unchanged and its
// exit status becomes ours. A wrong command line exits with 2 and a usage line, a tool that cannot
// be started with 127, a tool ended by a signal with 128 plus the signal number.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"

namespace {

const int kUsageError = 2;
const int kCannotStart = 127;

volatile sig_atomic_t g_child = 0;

void Forward(int sig)
{
    if (g_child > 0) kill(static_cast<pid_t>(g_child), sig);
}

int Usage(const char* why)
{
    std::fprintf(stderr, "ambackup: %s\nusage: ambackup --backup --target UDID --root FOLDER\n", why);
    return kUsageError;
}

// Letters, digits and "-", not starting with "-".
bool IsUdid(const std::string& s)
{
    if (s.empty() || s[0] == '-') return false;
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// mkdir -p, new folders readable by the user only: backups hold private data.
bool MakeFolders(const std::string& path)
{
    std::string part;
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t slash = path.find('/', pos);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        part = path.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv)
{
    bool backup = false;
    std::string udid, root;
    bool haveUdid = false, haveRoot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--backup") {
            if (backup) return Usage("--backup given twice");
            backup = true;
        } else if (a == "--target" || a == "--root") {
            if (i + 1 >= argc) return Usage((a + " needs a value").c_str());
            bool& have = a == "--target" ? haveUdid : haveRoot;
            if (have) return Usage((a + " given twice").c_str());
            have = true;
            (a == "--target" ? udid : root) = argv[++i];
        } else {
            return Usage(("unknown argument: " + a).c_str());
        }
    }
    if (!backup) return Usage("--backup missing");
    if (!haveUdid) return Usage("--target missing");
    if (!haveRoot || root.empty()) return Usage("--root missing");
    if (!IsUdid(udid)) return Usage("the UDID may hold only letters, digits and '-' (not first)");

    if (!MakeFolders(root)) {
        std::fprintf(stderr, "ambackup: cannot create %s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    // An absolute path, so that the tool can never take the folder for one of its options.
    char* absolute = realpath(root.c_str(), nullptr);
    if (!absolute) {
        std::fprintf(stderr, "ambackup: cannot resolve %s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string folder = absolute;
    std::free(absolute);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = Forward;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    std::fflush(stdout);
    ChildProcess tool;
    if (!tool.Start({"idevicebackup2", "-u", udid, "backup", folder}, false, true)) {
        std::fprintf(stderr, "ambackup: cannot start idevicebackup2: %s\n",
                     std::strerror(tool.LastStatus().SpawnError));
        return kCannotStart;
    }
    g_child = tool.Pid();
    const ChildProcess::Status status = tool.Wait();
    g_child = 0;
    if (status.Signal) return 128 + status.Signal;
    return status.ExitCode < 0 ? 1 : status.ExitCode;
}
