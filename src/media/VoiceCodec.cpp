/*
 * Turns each codec call into one framed exchange with a child process over a socket. DecodeSilk
 * and EncodeSilk both go through Request, which locks the single Helper, gets a live process from
 * EnsureHelperLocked, sends a 9-byte head and the input, and reads back a status byte, a length
 * and the payload. The lock is held for the whole exchange, so HelperRunning, HelperPid and
 * StopHelper also wait for a running request. A broken exchange stops the process, because the
 * next bytes read might belong to the old answer; a refused input leaves it running.
 */
#include "VoiceCodec.h"

#include "device/ChildProcess.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadyTimeoutMs = 10000;               // node's start and the module's load
constexpr size_t kMaxAnswer = 160u * 1024u * 1024u;  // above the largest decoded voice
constexpr auto kRetryAfterFailedStart = std::chrono::seconds(5);

// The time a request may take: the codec works far faster than real time; this only ends a
// helper that hangs.
std::chrono::milliseconds RequestTimeout(size_t inputBytes)
{
    return std::chrono::milliseconds(10000 + inputBytes / 500);  // + 2 s a megabyte
}

struct Helper {
    std::mutex lock;
    QString folder;  // "" = the default
    std::unique_ptr<ChildProcess> proc;
    bool startFailed = false;
    Clock::time_point startFailedAt;
    std::string startError;

    ~Helper() { Stop(); }

    // Does nothing without a process, so the failure paths, SetFolder and the destructor can call
    // it in any state.
    void Stop()
    {
        if (!proc) return;
        proc->CloseTalk();
        proc->Kill();
        proc.reset();
    }
};

Helper& TheHelper()
{
    static Helper helper;
    return helper;
}

QString DefaultFolder()
{
    // applicationDirPath needs an application object; without one the folder stays empty and
    // EnsureHelperLocked reports that.
    if (!QCoreApplication::instance()) return QString();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources/voice");
}

QString FolderLocked(const Helper& h) { return h.folder.isEmpty() ? DefaultFolder() : h.folder; }

// Waits until fd is ready for the events or the deadline passes.
bool WaitFd(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // Recomputed in each round, so interrupted or capped waits do not extend the deadline. The
        // cap below also keeps the 64-bit count within poll's int.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000000)));
        if (r > 0) return true;  // ready, or hung up / in error: the read or write then tells
        if (r < 0 && errno != EINTR) return false;
    }
}

// Sends all of data, or receives exactly size bytes into it, before the deadline.
bool Transfer(int fd, bool sending, char* data, size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        if (!WaitFd(fd, sending ? POLLOUT : POLLIN, deadline)) return false;
        // MSG_DONTWAIT moves only what fits now and goes back to WaitFd, so a stuck helper cannot
        // hold the call past the deadline. MSG_NOSIGNAL turns a write to a dead helper into an
        // error instead of SIGPIPE, which by default ends the program.
        const ssize_t n =
            sending ? send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : recv(fd, data, size, MSG_DONTWAIT);
        if (n == 0 && !sending) return false;  // the helper has gone
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendAll(int fd, const char* data, size_t size, Clock::time_point deadline)
{
    return Transfer(fd, true, const_cast<char*>(data), size, deadline);
}

bool ReadExact(int fd, char* data, size_t size, Clock::time_point deadline)
{
    return Transfer(fd, false, data, size, deadline);
}

// Little-endian whatever the machine: 01 02 00 00 gives 1 + 2 * 256 = 513. The unsigned char step
// keeps a byte such as 0xff from being sign-extended over the higher ones.
uint32_t U32(const char* p)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

void PutU32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

enum class AnswerRead { Done, Lost };

// Reads one answer: status byte, length, bytes.
AnswerRead ReadAnswer(int fd, Clock::time_point deadline, bool* ok, std::string* payload)
{
    char head[5];
    if (!ReadExact(fd, head, sizeof head, deadline)) return AnswerRead::Lost;
    const uint32_t length = U32(head + 1);
    // Checked before the buffer is made, so a garbled length cannot ask for gigabytes; a status
    // above 1 likewise means the stream is out of step.
    if (length > kMaxAnswer || static_cast<unsigned char>(head[0]) > 1) return AnswerRead::Lost;
    payload->assign(length, '\0');
    if (length > 0 && !ReadExact(fd, payload->data(), length, deadline)) return AnswerRead::Lost;
    *ok = head[0] == 0;
    return AnswerRead::Done;
}

// Whether the running helper is usable: no unexpected bytes and no hang-up waiting on its socket.
bool HelperAlive(const Helper& h)
{
    if (!h.proc || h.proc->TalkFd() < 0) return false;
    pollfd p{h.proc->TalkFd(), POLLIN, 0};
    // Between requests no bytes are expected, so a poll that does not wait must find nothing.
    // Readable bytes, a hang-up (reported although only POLLIN is asked for) and a failed poll all
    // count as not usable.
    const int r = poll(&p, 1, 0);
    return r == 0;
}

// With the lock held: a running helper, started when none runs. "" or the reason it cannot run.
std::string EnsureHelperLocked(Helper& h)
{
    if (HelperAlive(h)) return std::string();
    h.Stop();
    // A failed start can take up to kReadyTimeoutMs; for five seconds after it, calls get the
    // stored reason at once instead of each trying again.
    if (h.startFailed && Clock::now() - h.startFailedAt < kRetryAfterFailedStart) return h.startError;

    auto fail = [&h](std::string reason) {
        h.Stop();
        h.startFailed = true;
        h.startFailedAt = Clock::now();
        h.startError = std::move(reason);
        return h.startError;
    };
    const QString folder = FolderLocked(h);
    if (folder.isEmpty()) return fail("the voice codec folder is not known");
    const QString script = folder + QStringLiteral("/voice_codec.cjs");
    if (!QFileInfo(script).isFile()) return fail("the voice codec helper is missing: " + script.toStdString());
    if (!QFileInfo(folder + QStringLiteral("/node_modules/silk-wasm/package.json")).isFile()) {
        return fail("the SILK codec module is not installed in " + folder.toStdString());
    }
    auto proc = std::make_unique<ChildProcess>();
    bool started = false;
    for (const char* node : {"node", "nodejs"}) {
        if (proc->StartTalking({node, script.toStdString()}, true)) {
            started = true;
            break;
        }
    }
    if (!started) return fail("node, which runs the voice codec, cannot be started");
    h.proc = std::move(proc);
    bool ready = false;
    std::string reason;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
    // The helper speaks first, in the same form as an answer: status 0 for ready, 1 with the
    // reason. This must be read here, or the first request would take it for its own answer.
    if (ReadAnswer(h.proc->TalkFd(), deadline, &ready, &reason) != AnswerRead::Done) {
        return fail("the voice codec helper did not start");
    }
    if (!ready) return fail(reason.empty() ? std::string("the voice codec helper did not start") : reason);
    h.startFailed = false;
    h.startError.clear();
    return std::string();
}

VoiceCodec::Result Request(char op, const std::string& input, int sampleRate)
{
    VoiceCodec::Result result;
    // The head has 32 bits for the size, so a longer input could not be announced.
    if (sampleRate <= 0 || input.size() > 0xffffffffu) {
        result.error = "invalid codec request";
        return result;
    }
    Helper& h = TheHelper();
    std::lock_guard guard(h.lock);
    const std::string startError = EnsureHelperLocked(h);
    if (!startError.empty()) {
        result.status = VoiceCodec::Status::Unavailable;
        result.error = startError;
        return result;
    }
    const int fd = h.proc->TalkFd();
    // One deadline covers sending and answering: 1,000,000 bytes of input get 10000 + 2000 = 12000
    // ms.
    const auto deadline = Clock::now() + RequestTimeout(input.size());
    char head[9];
    head[0] = op;
    PutU32(head + 1, static_cast<uint32_t>(sampleRate));
    PutU32(head + 5, static_cast<uint32_t>(input.size()));
    bool ok = false;
    std::string payload;
    if (!SendAll(fd, head, sizeof head, deadline) || !SendAll(fd, input.data(), input.size(), deadline) ||
        ReadAnswer(fd, deadline, &ok, &payload) != AnswerRead::Done) {
        // Dead, hung or out of step: the next request starts a new helper.
        h.Stop();
        result.error = "the voice codec helper stopped answering";
        return result;
    }
    // The answer was read whole, so the stream is still in step and the helper is kept; the status
    // stays Failed, its default.
    if (!ok) {
        result.error = "the codec refused the voice: " + payload;
        return result;
    }
    result.status = VoiceCodec::Status::Done;
    result.data = std::move(payload);
    return result;
}

}  // namespace

namespace VoiceCodec {

Result DecodeSilk(const std::string& silk, int sampleRate) { return Request('D', silk, sampleRate); }

Result EncodeSilk(const std::string& pcm, int sampleRate) { return Request('E', pcm, sampleRate); }

bool HelperRunning()
{
    Helper& h = TheHelper();
    std::lock_guard guard(h.lock);
    return HelperAlive(h);
}

long HelperPid()
{
    Helper& h = TheHelper();
    std::lock_guard guard(h.lock);
    return HelperAlive(h) ? static_cast<long>(h.proc->Pid()) : -1;
}

void StopHelper()
{
    Helper& h = TheHelper();
    std::lock_guard guard(h.lock);
    h.Stop();
}

QString Folder()
{
    Helper& h = TheHelper();
    std::lock_guard guard(h.lock);
    return FolderLocked(h);
}

void SetFolder(const QString& folder)
{
    Helper& h = TheHelper();
    std::lock_guard guard(h.lock);
    h.Stop();
    h.folder = folder;
    // Without this the next call could repeat the old folder's failure until the retry time had
    // passed.
    h.startFailed = false;
    h.startError.clear();
}

}  // namespace VoiceCodec
