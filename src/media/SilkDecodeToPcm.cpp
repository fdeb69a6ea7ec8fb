/*
 * Turns a SILK voice file into a raw PCM file in three steps: read, decode, write. SilkDecodeToPcm
 * runs each step only when the one before succeeded, so the output path is touched last.
 * SilkDecodeBytes checks the container before it calls the codec, then trims the result. Failures
 * pass through Fail, which records the reason in the optional info and returns false for the
 * caller to hand on.
 */
#include "SilkDecodeToPcm.h"

#include "SilkContainer.h"
#include "VoiceCodec.h"
#include "WholeFileWriter.h"

#include <QFile>

namespace {

// Sets only the error and its text; Packets and Samples keep whatever the caller had in them.
bool Fail(VoiceDecodeInfo* info, VoiceError error, std::string detail)
{
    if (info) {
        info->Error = error;
        info->Detail = std::move(detail);
    }
    return false;
}

}  // namespace

bool ReadVoiceFile(const char* path, std::string* data, VoiceDecodeInfo* info)
{
    // A null path becomes an empty name here and is refused by the next test before any open.
    QFile file(QString::fromUtf8(path ? path : ""));
    if (!path || !file.open(QIODevice::ReadOnly)) {
        return Fail(info, VoiceError::CannotRead, std::string("cannot open the voice file ") + (path ? path : ""));
    }
    // Refuses by the reported size first, before memory is taken for the content. A file of
    // exactly 16,777,216 bytes still passes.
    if (file.size() > kMaxVoiceFileSize) {
        return Fail(info, VoiceError::TooLarge, std::string("the voice file is too large: ") + path);
    }
    // Read up to one byte past the limit: a file that grows while read is still refused.
    const QByteArray bytes = file.read(kMaxVoiceFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        return Fail(info, VoiceError::CannotRead, std::string("cannot read the voice file ") + path);
    }
    if (bytes.size() > kMaxVoiceFileSize) {
        return Fail(info, VoiceError::TooLarge, std::string("the voice file is too large: ") + path);
    }
    // The caller's string is changed only once the whole file has been read.
    data->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

bool WriteWholeFile(const char* path, const std::string& data, VoiceDecodeInfo* info)
{
    WholeFileWriter file(QString::fromUtf8(path ? path : ""));
    if (!path || !file.Open()) {
        return Fail(info, VoiceError::CannotWrite, std::string("cannot create ") + (path ? path : ""));
    }
    // Commit is what gives the file its name, so its failure counts as a failed write.
    if (!file.Write(data.data(), static_cast<qint64>(data.size())) || !file.Commit()) {
        return Fail(info, VoiceError::CannotWrite, std::string("cannot write ") + path);
    }
    return true;
}

bool SilkDecodeBytes(const std::string& voice, std::string* pcm, VoiceDecodeInfo* info)
{
    const SilkContainer container = ReadSilkContainer(voice);
    if (!container.HeaderOk) return Fail(info, VoiceError::WrongHeader, "not a SILK voice file (wrong header)");
    // Lost packets of length 0 carry nothing to decode; a file made up only of these is refused
    // like an empty one.
    bool anyPayload = false;
    for (const SilkPacket& packet : container.Packets) anyPayload = anyPayload || packet.Length > 0;
    if (!anyPayload) return Fail(info, VoiceError::NoPackets, "the SILK voice file holds no packet");

    // The codec gets the rebuilt file and not the original, so a cut packet or bytes after the end
    // marker do not reach it.
    VoiceCodec::Result decoded = VoiceCodec::DecodeSilk(CanonicalSilk(voice, container), kVoicePcmRate);
    if (decoded.status == VoiceCodec::Status::Unavailable) {
        return Fail(info, VoiceError::CodecUnavailable, decoded.error);
    }
    if (!decoded.ok()) return Fail(info, VoiceError::CodecFailed, decoded.error);
    std::string& out = decoded.data;
    // Clears the lowest bit of the size to keep whole 16-bit samples: 961 bytes become 960.
    out.resize(out.size() & ~static_cast<size_t>(1));
    // The codec decodes the two packets still held at the end in a last pass of two steps; with a
    // single packet the second step conceals a packet that is not there, as long as the first.
    // Only the packets present are kept.
    if (container.Packets.size() == 1) out.resize((out.size() / 2) & ~static_cast<size_t>(1));
    // The trimming above can also leave nothing, for example from a single byte, so the test comes
    // after it.
    if (out.empty()) return Fail(info, VoiceError::CodecFailed, "the codec gave no sound for the voice");
    if (info) {
        info->Error = VoiceError::None;
        info->Detail.clear();
        // Counts every packet of the walk, lost ones included.
        info->Packets = container.Packets.size();
        info->Samples = out.size() / 2;
    }
    *pcm = std::move(out);
    return true;
}

bool SilkDecodeToPcm(const char* voicePath, const char* pcmPath, float* length, VoiceDecodeInfo* info)
{
    std::string voice;
    if (!ReadVoiceFile(voicePath, &voice, info)) return false;
    std::string pcm;
    if (!SilkDecodeBytes(voice, &pcm, info)) return false;
    if (!WriteWholeFile(pcmPath, pcm, info)) return false;
    // 48,000 bytes are 24,000 samples, so 1.0 second. Set last, so a failure in any step leaves it
    // as it was.
    if (length) *length = static_cast<float>(static_cast<double>(pcm.size() / 2) / kVoicePcmRate);
    return true;
}
