// Voice conversion speed: converts COUNT generated 10-second SILK voice messages to MP3 files as
// a save does (AudPlay::SaveMP3: the codec helper decodes, LAME encodes), on THREADS threads, and
// prints the time. The speech is made by espeak-ng and sox and encoded by the codec's encoder.
//
//   voice_bench [--count 1000] [--threads 2] [--codec DIR] [--keep DIR]
//
// The figure to watch: 1,000 messages in under 60 s on two cores (taskset -c 0,1 voice_bench).

#include "AudPlay.h"
#include "Mp3Writer.h"
#include "SilkDecodeToPcm.h"
#include "VoiceCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Speech() writes 16-bit mono samples at this rate, so one second takes 24,000 * 2 = 48,000 bytes.
// The sizes and offsets in main() rest on that.
constexpr int kRate = 24000;
constexpr int kMessageSeconds = 10;

// Runs one external tool to its end. Returns false when the program cannot be started, takes
// longer than 120 seconds, crashes or ends with a non-zero exit code, and prints what it wrote to
// standard error.
bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// About a minute of speech at 24,000 Hz, 16-bit mono.
QByteArray Speech(const QString& folder)
{
    QString text;
    const char* lines[] = {
        "Hello, this is a recovered voice message about the meeting on Thursday at half past four.",
        "Please bring the papers from the office, and call me back when you get this message.",
        "The train leaves at seven fifteen from platform three, so we should meet at the station.",
        "I left the keys with the neighbour; the blue bag is in the kitchen next to the window.",
        "Remember to buy bread, milk, eggs and some apples on your way home tonight, thank you.",
    };
    // Three rounds of the five sentences give fifteen, to reach the 46 seconds of speech that
    // main() needs for its ten cuts.
    for (int round = 0; round < 3; ++round) {
        for (const char* line : lines) text += QString::fromUtf8(line) + QStringLiteral(" ");
    }
    const QString wav = folder + QStringLiteral("/speech.wav");
    const QString raw = folder + QStringLiteral("/speech.raw");
    if (!Run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text})) return QByteArray();
    // sox brings the WAV file to kRate, one channel and 16 bits, and writes it without a header,
    // so that a byte offset in the result is directly a time offset.
    if (!Run(QStringLiteral("sox"),
             {wav, QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"), QStringLiteral("1"),
              QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
              QStringLiteral("-t"), QStringLiteral("raw"), raw})) {
        return QByteArray();
    }
    QFile file(raw);
    // An unreadable file gives an empty array, as a failed tool does; the length check in main()
    // handles both.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses the steady clock, so a change of the system time during a run does not distort the figures.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    long count = 1000;
    int threads = 2;
    QString codec = QStringLiteral(IOSR_VOICE_CODEC_DIR);
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value fails every branch below and ends in the usage
        // text.
        const bool hasValue = i + 1 < argc;
        if (a == "--count" && hasValue) count = std::atol(argv[++i]);
        else if (a == "--threads" && hasValue) threads = std::atoi(argv[++i]);
        else if (a == "--codec" && hasValue) codec = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--keep" && hasValue) keep = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: voice_bench [--count N] [--threads N] [--codec DIR] [--keep DIR]\n");
            return 2;
        }
    }
    // Text that is not a number becomes 0 and is turned away here. A count of at least 1 also
    // keeps the divisions by sample and count below valid.
    if (count < 1 || threads < 1) return 2;
    // Must come before the first use of the codec, which is EncodeSilk below.
    VoiceCodec::SetFolder(codec);

    // Deleted with its contents when main() returns. With --keep the files go to the given folder
    // instead and stay there.
    QTemporaryDir work;
    const QString folder = keep.isEmpty() ? work.path() : keep;
    QDir().mkpath(folder + QStringLiteral("/voice"));
    QDir().mkpath(folder + QStringLiteral("/mp3"));

    // Ten distinct 10-second messages cut from the speech, each encoded once.
    const QByteArray speech = Speech(folder);
    const qsizetype messageBytes = static_cast<qsizetype>(kRate) * 2 * kMessageSeconds;
    // The cuts start 4 seconds apart and last 10, so neighbours share 6 seconds. The tenth runs
    // from second 36 to second 46, which needs 480,000 + 1,728,000 = 2,208,000 bytes. With less,
    // mid() would quietly return a shorter last message.
    if (speech.size() < messageBytes + 9 * kRate * 2 * 4) {
        std::fprintf(stderr, "the test speech could not be made\n");
        return 1;
    }
    std::vector<std::string> messages;
    for (int m = 0; m < 10; ++m) {
        const QByteArray pcm = speech.mid(static_cast<qsizetype>(m) * kRate * 2 * 4, messageBytes);
        const VoiceCodec::Result r =
            VoiceCodec::EncodeSilk(std::string(pcm.constData(), static_cast<size_t>(pcm.size())), kRate);
        if (!r.ok()) {
            std::fprintf(stderr, "the SILK codec does not work: %s\n", r.error.c_str());
            return 1;
        }
        messages.push_back(r.data);
    }
    std::vector<QString> voices;
    for (long i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/voice/%1.aud").arg(i, 6, 10, QLatin1Char('0'));
        QFile file(path);
        // The ten encoded messages are used in turn: file 000023.aud holds the same bytes as
        // 000003.aud.
        const std::string& bytes = messages[static_cast<size_t>(i) % messages.size()];
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        voices.push_back(path);
    }

    // The two halves alone, on one thread, for a sample of the messages.
    const long sample = std::min<long>(count, 50);
    double decodeSeconds = 0, encodeSeconds = 0;
    {
        std::string pcm;
        auto t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < sample; ++i) {
            if (!SilkDecodeBytes(messages[static_cast<size_t>(i) % messages.size()], &pcm)) return 1;
        }
        decodeSeconds = Seconds(t0) / sample;
        t0 = std::chrono::steady_clock::now();
        // Encodes what the decoding loop left in pcm again and again, so that no decoding falls
        // into this time. Each round overwrites the same file.
        for (long i = 0; i < sample; ++i) {
            if (!PcmToMp3(pcm, folder + QStringLiteral("/sample.mp3"))) return 1;
        }
        encodeSeconds = Seconds(t0) / sample;
        QFile::remove(folder + QStringLiteral("/sample.mp3"));
    }

    // Noted after the sample and before the threads start. The report compares it with the
    // helper's process id after the run to tell whether the helper was replaced meanwhile.
    const long pid = VoiceCodec::HelperPid();
    AudPlay aud;
    // Hands out the work. Each thread takes the next index with one atomic step, so no message is
    // converted twice and a quick thread simply takes more. Each thread stops at its first index
    // past the end: with 1,000 messages and 2 threads the counter ends at 1,002.
    std::atomic<long> next{0};
    std::atomic<long> failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (long i = next++; i < count; i = next++) {
                const QString mp3 = folder + QStringLiteral("/mp3/%1.mp3").arg(i, 6, 10, QLatin1Char('0'));
                // All threads call SaveMP3 on the one AudPlay object at the same time. The list of
                // voices is only read while they run.
                if (!aud.SaveMP3(voices[static_cast<size_t>(i)], mp3)) ++failed;
            }
        });
    }
    // The threads use local variables of main() by reference, so they must end before anything is
    // destroyed, and before the clock is read.
    for (auto& t : pool) t.join();
    const double seconds = Seconds(start);

    qint64 mp3Bytes = 0;
    for (const QFileInfo& info : QDir(folder + QStringLiteral("/mp3")).entryInfoList(QDir::Files))
        mp3Bytes += info.size();
    std::printf("voice messages:     %ld of %d s (SILK, 24,000 Hz), %d threads\n", count, kMessageSeconds, threads);
    std::printf("converted to MP3:   %ld (%ld failed), %.1f MB of MP3\n", count - failed.load(), failed.load(),
                static_cast<double>(mp3Bytes) / 1e6);
    // Milliseconds a message is elapsed time divided by count, not work per thread. For example,
    // 1,000 messages in 50 s give 50.0 ms each, and 10,000 s of sound in 50 s is 200x real time.
    std::printf("time:               %.2f s (%.1f ms a message, %.0fx real time)\n", seconds, 1000.0 * seconds / count,
                static_cast<double>(count) * kMessageSeconds / seconds);
    std::printf("one message alone:   %.1f ms decoding (codec helper), %.1f ms MP3 encoding\n", 1000 * decodeSeconds,
                1000 * encodeSeconds);
    std::printf("codec helper:       %s\n", VoiceCodec::HelperPid() == pid && pid > 0 ? "one process for every message"
                                                                                      : "restarted during the run");
    // Only after the line above has asked for the process id, which would otherwise not tell about
    // the run.
    VoiceCodec::StopHelper();
    // 0 when every message was converted, 1 when a conversion or the preparation failed, 2 for bad
    // arguments.
    return failed.load() == 0 ? 0 : 1;
}
