#pragma once
// Helpers of the voice tests: speech and tones made in the test run (espeak-ng, sox), SILK files
// made by the codec's encoder or by hand, PCM measures (energy envelopes, correlation), waiting
// on the event loop, and snapshots of a folder tree.

#include "SilkContainer.h"
#include "QtWait.h"
#include "VoiceCodec.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace voicetest {

inline std::vector<int16_t> Samples(const std::string& pcm)
{
    std::vector<int16_t> out(pcm.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                                            (static_cast<unsigned char>(pcm[2 * i + 1]) << 8)));
    }
    return out;
}

inline std::string Pcm(const std::vector<int16_t>& samples)
{
    std::string out(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        out[2 * i] = static_cast<char>(v & 0xff);
        out[2 * i + 1] = static_cast<char>(v >> 8);
    }
    return out;
}

inline std::string ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::string();
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

inline bool WriteAll(const QString& path, const std::string& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(data.data(), static_cast<qint64>(data.size())) == static_cast<qint64>(data.size());
}

// Runs a program to its end; its standard output, or "" with a test failure.
inline QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

// Speech of the text spoken by espeak-ng, as signed 16-bit mono PCM at the rate (sox resamples).
// Made once per text and rate in a run.
inline std::string SpeechPcm(const QString& text, int rate)
{
    static std::map<std::pair<QString, int>, std::string> made;
    static QTemporaryDir dir;
    auto it = made.find({text, rate});
    if (it != made.end()) return it->second;
    const QString wav = dir.filePath(QStringLiteral("speech%1.wav").arg(made.size()));
    const QString raw = dir.filePath(QStringLiteral("speech%1.raw").arg(made.size()));
    RunTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text});
    RunTool(QStringLiteral("sox"),
            {wav, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QStringLiteral("1"),
             QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
             QStringLiteral("-t"), QStringLiteral("raw"), raw});
    std::string pcm = ReadAll(raw);
    // Begin with the speech itself: espeak-ng puts a little silence in front.
    std::vector<int16_t> s = Samples(pcm);
    size_t first = 0;
    while (first < s.size() && std::abs(s[first]) < 1500) ++first;
    first -= std::min<size_t>(first, static_cast<size_t>(rate / 200));  // keep 5 ms before it
    pcm = pcm.substr(first * 2);
    made[{text, rate}] = pcm;
    return pcm;
}

inline const QString& Sentence()
{
    static const QString text =
        QStringLiteral("Hello, this is a recovered voice message. The meeting moves to Thursday at half past four, "
                       "please bring the papers and call me back when you get this.");
    return text;
}

// About sixty seconds of speech: the sentence spoken several times, with pauses.
inline QString LongSpeech()
{
    QString text;
    for (int i = 0; i < 7; ++i) text += Sentence() + QStringLiteral(" ... ");
    return text;
}

inline std::string SinePcm(double hz, double seconds, int rate, double amplitude = 12000)
{
    std::vector<int16_t> s(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    }
    return Pcm(s);
}

// The codec's encoder; fails the test loudly when the codec is missing.
inline std::string EncodeSilk(const std::string& pcm, int rate)
{
    const VoiceCodec::Result r = VoiceCodec::EncodeSilk(pcm, rate);
    if (!r.ok()) {
        ADD_FAILURE() << "the SILK voice codec (node with silk-wasm installed by npm ci into the build's "
                         "resources) does not work here: "
                      << r.error;
        return std::string();
    }
    return r.data;
}

inline std::vector<std::string> PayloadsOf(const std::string& silk)
{
    const SilkContainer c = ReadSilkContainer(silk);
    std::vector<std::string> out;
    for (const SilkPacket& p : c.Packets) out.push_back(silk.substr(p.Offset, p.Length));
    return out;
}

inline std::string LengthBytes(int length)
{
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(length));
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}

// A SILK file by hand: the header bytes, then each payload with its length, then the tail.
inline std::string BuildSilk(const std::string& header, const std::vector<std::string>& payloads,
                             const std::string& tail = std::string())
{
    std::string out = header;
    for (const std::string& p : payloads) out += LengthBytes(static_cast<int>(p.size())) + p;
    return out + tail;
}

inline const std::string& TencentHeader()
{
    static const std::string h = std::string("\x02") + "#!SILK_V3";
    return h;
}

// Root-mean-square energy of each window of `window` samples.
inline std::vector<double> Envelope(const std::vector<int16_t>& s, size_t window)
{
    std::vector<double> out;
    for (size_t start = 0; start + window <= s.size(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) sum += static_cast<double>(s[i]) * s[i];
        out.push_back(std::sqrt(sum / window));
    }
    return out;
}

inline double Correlation(std::vector<double> a, std::vector<double> b)
{
    const size_t n = std::min(a.size(), b.size());
    if (n < 2) return 0;
    a.resize(n);
    b.resize(n);
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// The correlation of the energy envelopes (20 ms windows at 24,000 Hz) of a source and its coded
// copy, at the best shift of the copy within +-100 ms: codecs may move the sound by a few
// milliseconds.
inline double EnvelopeCorrelation(const std::vector<int16_t>& source, const std::vector<int16_t>& copy)
{
    const std::vector<double> a = Envelope(source, 480);
    double best = -1;
    for (long shift = -2400; shift <= 2400; shift += 48) {
        std::vector<int16_t> moved;
        if (shift >= 0) {
            moved.assign(copy.begin() + std::min<size_t>(copy.size(), static_cast<size_t>(shift)), copy.end());
        } else {
            moved.assign(static_cast<size_t>(-shift), 0);
            moved.insert(moved.end(), copy.begin(), copy.end());
        }
        best = std::max(best, Correlation(a, Envelope(moved, 480)));
    }
    return best;
}

inline double Rms(const std::vector<int16_t>& s, size_t from, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < std::min(s.size(), from + count); ++i, ++n) sum += static_cast<double>(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

// Every entry under a folder with its kind, size, time of change and content digest.
inline std::map<QString, QString> TreeSnapshot(const QString& root)
{
    std::map<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString entry = info.isDir() ? QStringLiteral("dir") : QStringLiteral("file %1").arg(info.size());
        entry += QStringLiteral(" %1").arg(info.lastModified().toMSecsSinceEpoch());
        if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                entry +=
                    QStringLiteral(" ") +
                    QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
            }
        }
        out[QDir(root).relativeFilePath(path)] = entry;
    }
    return out;
}

// The names in a folder.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace voicetest
