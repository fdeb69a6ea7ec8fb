#include "AmrVoice.h"

#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kFrameSamples = 160;  // 20 ms at 8,000 Hz
constexpr int kFactor = kVoicePcmRate / 8000;
constexpr size_t kMaxFrames = 30000;  // ten minutes

// Payload bytes after the one-byte frame header, by frame type (AMR-NB storage format); -1 for the
// types that do not occur in AMR-NB files (12 to 14). Type 15 is "no data".
constexpr std::array<int, 16> kPayload = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, -1, -1, -1, 0};

// The interpolation filter: a windowed sinc at 4,000 Hz for 24,000 Hz, kTaps long, gain 3.
constexpr int kTaps = 8 * kFactor * 2 + 1;  // 49
constexpr int kDelay = kTaps / 2;

const std::array<float, kTaps>& Filter()
{
    static const std::array<float, kTaps> taps = [] {
        std::array<float, kTaps> h{};
        const double fc = 4000.0 / kVoicePcmRate * 0.92;  // a little below the band edge
        const double pi = 3.14159265358979323846;
        double sum = 0;
        for (int i = 0; i < kTaps; ++i) {
            const double n = i - kDelay;
            const double sinc = n == 0 ? 2 * fc : std::sin(2 * pi * fc * n) / (pi * n);
            const double window = 0.54 - 0.46 * std::cos(2 * pi * i / (kTaps - 1));  // Hamming
            h[i] = static_cast<float>(sinc * window);
            sum += h[i];
        }
        for (float& v : h) v = static_cast<float>(v * kFactor / sum);
        return h;
    }();
    return taps;
}

bool Fail(VoiceDecodeInfo* info, VoiceError error, std::string detail)
{
    if (info) {
        info->Error = error;
        info->Detail = std::move(detail);
    }
    return false;
}

struct DecoderState {
    void* state = Decoder_Interface_init();
    ~DecoderState()
    {
        if (state) Decoder_Interface_exit(state);
    }
};

}  // namespace

std::string AmrWithHeader(std::string_view data)
{
    if (data.substr(0, kAmrHeader.size()) == kAmrHeader) return std::string(data);
    std::string out;
    out.reserve(kAmrHeader.size() + data.size());
    out += kAmrHeader;
    out += data;
    return out;
}

void Upsample8kTo24k(const short* in, size_t count, short* out)
{
    const auto& h = Filter();
    const size_t outCount = count * kFactor;
    for (size_t n = 0; n < outCount; ++n) {
        // y[n] = sum over k of h[k] * up[n + kDelay - k], where up[m] = in[m / 3] when 3 divides m.
        const long long m0 = static_cast<long long>(n) + kDelay;
        double acc = 0;
        for (int k = static_cast<int>(m0 % kFactor); k < kTaps; k += kFactor) {
            const long long m = m0 - k;
            if (m < 0) break;
            const long long i = m / kFactor;
            if (i < static_cast<long long>(count)) acc += h[k] * in[i];
        }
        out[n] = static_cast<short>(std::clamp(std::lround(acc), -32768L, 32767L));
    }
}

bool AmrDecodeBytes(std::string_view data, std::string* pcm, VoiceDecodeInfo* info)
{
    if (data.substr(0, 9) == "#!AMR-WB\n") return Fail(info, VoiceError::WrongHeader, "AMR-WB voice is not decoded");
    const std::string whole = AmrWithHeader(data);
    if (whole.size() > static_cast<size_t>(kMaxVoiceFileSize))
        return Fail(info, VoiceError::TooLarge, "the AMR voice is too large");
    DecoderState decoder;
    if (!decoder.state) return Fail(info, VoiceError::CodecFailed, "the AMR decoder cannot be made");

    std::vector<short> samples;
    samples.reserve((whole.size() / 13 + 1) * kFrameSamples);
    size_t frames = 0;
    size_t pos = kAmrHeader.size();
    while (pos < whole.size() && frames < kMaxFrames) {
        const auto head = static_cast<unsigned char>(whole[pos]);
        const int payload = kPayload[(head >> 3) & 0x0f];
        if (payload < 0 || (head & 0x83) != 0) break;  // not AMR-NB, or padding bits set: not a frame
        if (whole.size() - pos - 1 < static_cast<size_t>(payload)) break;  // cut short
        // The decoder reads by the frame type; it is given a copy padded to the largest frame.
        unsigned char frame[32] = {};
        std::copy_n(whole.data() + pos, 1 + payload, frame);
        short out[kFrameSamples];
        Decoder_Interface_Decode(decoder.state, frame, out, 0);
        samples.insert(samples.end(), out, out + kFrameSamples);
        ++frames;
        pos += 1 + static_cast<size_t>(payload);
    }
    if (frames == 0) return Fail(info, VoiceError::NoPackets, "the AMR voice holds no frame");
    std::string result(samples.size() * kFactor * 2, '\0');
    std::vector<short> up(samples.size() * kFactor);
    Upsample8kTo24k(samples.data(), samples.size(), up.data());
    for (size_t i = 0; i < up.size(); ++i) {
        const auto v = static_cast<unsigned short>(up[i]);
        result[2 * i] = static_cast<char>(v & 0xff);
        result[2 * i + 1] = static_cast<char>(v >> 8);
    }
    if (info) {
        info->Error = VoiceError::None;
        info->Detail.clear();
        info->Packets = frames;
        info->Samples = up.size();
    }
    *pcm = std::move(result);
    return true;
}

bool AmrDecodeToPcm(std::string_view data, const char* pcmPath, float* length, VoiceDecodeInfo* info)
{
    std::string pcm;
    if (!AmrDecodeBytes(data, &pcm, info)) return false;
    if (!WriteWholeFile(pcmPath, pcm, info)) return false;
    if (length) *length = static_cast<float>(static_cast<double>(pcm.size() / 2) / kVoicePcmRate);
    return true;
}
