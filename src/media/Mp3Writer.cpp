/*
 * Feeds 16-bit mono samples block by block through an encoder interface and writes the output to a
 * file that appears under its name on commit. The order of calls is fixed: Init, Encode for each
 * block, Flush, then TagFrame, whose bytes overwrite the start of the output. The file variant
 * loads all the PCM and hands it to the memory variant. Failures end in one helper that fills the
 * optional error text and returns false.
 */
#include "Mp3Writer.h"

#include "SilkDecodeToPcm.h"
#include "WholeFileWriter.h"

#include <QFile>

#include <lame/lame.h>

#include <algorithm>
#include <vector>

namespace {

// The samples given to one Encode call. The output buffer follows from it: 8192 * 5 / 4 + 7200 =
// 17440 bytes.
constexpr int kBlockSamples = 8192;
// LAME's rule for the worst case of one call: 1.25 times the samples plus 7,200 bytes.
constexpr int kOutSize = kBlockSamples * 5 / 4 + 7200;

class LameEncoder final : public IMp3Encoder {
public:
    ~LameEncoder() override
    {
        // The handle is null when Init never ran or lame_init failed.
        if (gf_) lame_close(gf_);
    }

    bool Init(int sampleRate) override
    {
        gf_ = lame_init();
        if (!gf_) return false;
        // The setters must run before lame_init_params, which puts them into effect; && keeps that
        // order and stops at the first refusal. Naming the output rate keeps LAME from choosing
        // another one, and the tag must be asked for here for TagFrame to have a frame later.
        return lame_set_in_samplerate(gf_, sampleRate) == 0 && lame_set_out_samplerate(gf_, sampleRate) == 0 &&
               lame_set_num_channels(gf_, 1) == 0 && lame_set_mode(gf_, MONO) == 0 &&
               lame_set_VBR(gf_, vbr_default) == 0 && lame_set_bWriteVbrTag(gf_, 1) == 0 && lame_init_params(gf_) >= 0;
    }

    int Encode(const int16_t* samples, int count, unsigned char* out, int outSize) override
    {
        // Mono: the right channel is not read.
        return lame_encode_buffer(gf_, samples, samples, count, out, outSize);
    }

    int Flush(unsigned char* out, int outSize) override { return lame_encode_flush(gf_, out, outSize); }

    size_t TagFrame(unsigned char* out, size_t outSize) override { return lame_get_lametag_frame(gf_, out, outSize); }

private:
    lame_global_flags* gf_ = nullptr;
};

bool Fail(std::string* error, std::string text)
{
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

std::unique_ptr<IMp3Encoder> MakeLameEncoder() { return std::make_unique<LameEncoder>(); }

bool PcmFileToMp3(const QString& pcmPath, const QString& mp3Path, std::string* error, IMp3Encoder* encoder)
{
    QFile file(pcmPath);
    if (!file.open(QIODevice::ReadOnly)) return Fail(error, "cannot open the decoded voice " + pcmPath.toStdString());
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so without this test a half-read voice would
    // become a shorter MP3.
    if (file.error() != QFileDevice::NoError)
        return Fail(error, "cannot read the decoded voice " + pcmPath.toStdString());
    return PcmToMp3(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), mp3Path, error, encoder);
}

bool PcmToMp3(std::string_view pcm, const QString& mp3Path, std::string* error, IMp3Encoder* encoder)
{
    // Declared outside the branch so that the default encoder lives until the end; an encoder
    // passed in stays the caller's.
    std::unique_ptr<IMp3Encoder> own;
    if (!encoder) {
        own = MakeLameEncoder();
        encoder = own.get();
    }
    if (!encoder->Init(kVoicePcmRate)) return Fail(error, "the MP3 encoder cannot be set up");

    WholeFileWriter mp3(mp3Path);
    if (!mp3.Open()) return Fail(error, "cannot create " + mp3Path.toStdString());
    // A failure drops the writer, which removes its temporary file: no partial MP3 is left.
    auto failWriting = [error](std::string text) { return Fail(error, std::move(text)); };
    auto put = [&mp3](const unsigned char* data, int n) { return mp3.Write(reinterpret_cast<const char*>(data), n); };

    std::vector<int16_t> samples(kBlockSamples);
    std::vector<unsigned char> out(kOutSize);
    // An odd last byte is no full sample and is dropped: 5 bytes give 2 samples.
    const size_t total = pcm.size() / 2;
    for (size_t done = 0; done < total;) {
        // The last block may be shorter: 20000 samples go in as 8192, 8192 and 3616.
        const int count = static_cast<int>(std::min<size_t>(kBlockSamples, total - done));
        for (int i = 0; i < count; ++i) {
            const auto lo = static_cast<unsigned char>(pcm[2 * (done + i)]);
            const auto hi = static_cast<unsigned char>(pcm[2 * (done + i) + 1]);
            // Joined by hand so the host's byte order does not matter: 0x34, 0x12 gives 0x1234.
            // The unsigned casts above keep a low byte from 0x80 up from spreading its sign into
            // the high byte.
            samples[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
        }
        const int n = encoder->Encode(samples.data(), count, out.data(), kOutSize);
        // Zero is no failure: the encoder may hold samples back until a later call or the flush.
        if (n < 0) return failWriting("the MP3 encoder failed (" + std::to_string(n) + ")");
        if (!put(out.data(), n)) return failWriting("cannot write the MP3 file");
        done += static_cast<size_t>(count);
    }
    const int n = encoder->Flush(out.data(), kOutSize);
    if (n < 0) return failWriting("the MP3 encoder failed at the end (" + std::to_string(n) + ")");
    if (!put(out.data(), n)) return failWriting("cannot write the MP3 file");
    const size_t tag = encoder->TagFrame(out.data(), out.size());
    // When the buffer is too small LAME returns the size it needs and writes nothing, so a larger
    // value must not be used as a length.
    if (tag > 0 && tag <= out.size()) {
        // The encoder kept room for this frame at the start of the stream.
        if (!mp3.WriteAt(0, reinterpret_cast<const char*>(out.data()), static_cast<qint64>(tag))) {
            return failWriting("cannot write the MP3 file's information frame");
        }
    }
    if (!mp3.Commit()) return Fail(error, "cannot write the MP3 file " + mp3Path.toStdString());
    return true;
}
