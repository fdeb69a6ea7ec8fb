// Writes a backup for the whole-path driver (bench/journey):
//
//   gen_journey FOLDER [--ios N]                 a small backup with every category (ios 14:
//                                                Manifest.db, 9: Manifest.mbdb)
//   gen_journey FOLDER --large [--messages N] [--photos N] [--wechat N] [--contacts N] [--chinese]
//                                                a large one (200,000 messages, 50,000 photos,
//                                                100,000 WeChat messages, 20,000 contacts), with
//                                                --chinese the messages' texts in Chinese
//   gen_journey FOLDER --gap calendar-only|absent-media|cut-manifest [--ios N]
//                                                a small backup that is not whole: the calendar
//                                                database alone, media the manifest lists but the
//                                                copy lacks, or a Manifest.mbdb cut off inside its
//                                                last entry (with --ios 9) (JourneyGap)
//
// FOLDER is the backup folder itself (its name is the device's identifier); it is made.

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <chrono>
#include "JourneyBackup.h"
#include "VoiceCodec.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_journey FOLDER [--ios N] [--large [--messages N] [--photos N] [--wechat N] "
                             "[--contacts N] [--chinese]] [--gap calendar-only|absent-media|cut-manifest]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // pictures are drawn and encoded
    // The voice codec helper beside the program, else the build's.
#ifdef IOSR_VOICE_CODEC_DIR
    if (!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/resources/voice/voice_codec.cjs")))
        VoiceCodec::SetFolder(QStringLiteral(IOSR_VOICE_CODEC_DIR));
#endif
    int ios = 14;
    bool large = false;
    const char* gap = nullptr;
    JourneyScale scale;
    for (int i = 2; i < argc; ++i) {
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : -1; };
        if (!std::strcmp(argv[i], "--ios")) ios = next();
        else if (!std::strcmp(argv[i], "--large")) large = true;
        else if (!std::strcmp(argv[i], "--messages")) scale.Messages = next();
        else if (!std::strcmp(argv[i], "--photos")) scale.Photos = next();
        else if (!std::strcmp(argv[i], "--wechat")) scale.WxMessages = next();
        else if (!std::strcmp(argv[i], "--contacts")) scale.Contacts = next();
        else if (!std::strcmp(argv[i], "--chinese")) scale.Chinese = true;
        else if (!std::strcmp(argv[i], "--gap") && i + 1 < argc) gap = argv[++i];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    JourneyGap gapKind = JourneyGap::CalendarOnly;
    if (gap) {
        if (!std::strcmp(gap, "absent-media")) gapKind = JourneyGap::AbsentMedia;
        else if (!std::strcmp(gap, "cut-manifest")) gapKind = JourneyGap::CutManifest;
        else if (std::strcmp(gap, "calendar-only") != 0) {
            std::fprintf(stderr, "unknown gap %s\n", gap);
            return 2;
        }
    }
    const std::string error = gap     ? WriteGapJourneyBackup(argv[1], ios, gapKind)
                              : large ? WriteLargeJourneyBackup(argv[1], ios, scale)
                                      : WriteJourneyBackup(argv[1], ios);
    if (!error.empty()) {
        std::fprintf(stderr, "gen_journey: %s\n", error.c_str());
        return 1;
    }
    std::printf("written %s in %.1f s\n", argv[1],
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
