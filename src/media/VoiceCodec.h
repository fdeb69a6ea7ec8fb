#pragma once
// The SILK codec behind a small layer of ours. The codec runs in one long-lived helper process
// ("node" with our script voice_codec.cjs and the codec module installed beside it), started on
// first use, reused by every call, restarted when it has died and ended when the program ends.
// Whole files are exchanged with it, one request at a time (calls from several threads wait
// for each other). Without node or the module, every call fails with a clear reason.
//
// The codec folder holds voice_codec.cjs and node_modules/silk-wasm: by default the folder
// "resources/voice" beside the program; tests and benches point it elsewhere.

#include <QString>

#include <string>

namespace VoiceCodec {

enum class Status {
    Done,
    Unavailable,  // the helper cannot be started or the codec module is missing
    Failed,       // the codec refused the input, or the helper died or did not answer in time
};

struct Result {
    Status status = Status::Failed;
    std::string data;   // Done: the PCM or SILK bytes
    std::string error;  // otherwise: why, in plain words (for the log)
    bool ok() const { return status == Status::Done; }
};

// Decodes a whole SILK file (0x02 "#!SILK_V3" and packets) to signed 16-bit little-endian mono
// PCM at the sample rate.
Result DecodeSilk(const std::string& silk, int sampleRate);

// Encodes signed 16-bit little-endian mono PCM at the sample rate (8000, 12000, 16000, 24000,
// 32000, 44100 or 48000) to a SILK file. Used to make test and bench voice.
Result EncodeSilk(const std::string& pcm, int sampleRate);

// Whether the helper is running now (started and not found dead).
bool HelperRunning();
// The process id of the running helper, or -1.
long HelperPid();

// Ends the helper now; the next call starts a new one.
void StopHelper();

// The codec folder; SetFolder("") restores the default. Changing it ends a running helper.
QString Folder();
void SetFolder(const QString& folder);

}  // namespace VoiceCodec
