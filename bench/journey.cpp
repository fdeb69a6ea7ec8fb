// A person's whole path through the running application, on a backup folder:
//
//   journey BACKUP_DIR OUTDIR [--edition 0|1|2] [--deleted-only] [--timeout SECONDS] [--no-shots]
//
// The main window opens (offscreen, or on the X server of DISPLAY, e.g. under xvfb-run), the
// local-backup page's folder chooser is answered with BACKUP_DIR, every category is chosen and the
// scan started; once it has ended every page is opened, shot into OUTDIR/shots/<page>.png, selected
// with its select-all box and everything is saved into OUTDIR/saved through the save button. One
// line per category is printed (records shown, of which deleted, selected, files written,
// failures), then the times of the scan, of filling the pages and of saving, and the peak memory.
// The status is 0 when the path went through, 1 on any failure, 124 when it hung past the time-out
// (default 600 s). The settings and work files are kept in a temporary folder of the run.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "JourneyDriver.h"
#include "VoiceCodec.h"

int main(int argc, char** argv)
{
    JourneyOptions options;
    QStringList free;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--edition" && i + 1 < argc) {
            options.Edition = std::atoi(argv[++i]);
        } else if (a == "--deleted-only") {
            options.DeletedOnly = true;
        } else if (a == "--timeout" && i + 1 < argc) {
            options.TimeoutMs = std::atoi(argv[++i]) * 1000;
        } else if (a == "--no-shots") {
            options.Shots = false;
        } else if (a.startsWith("--")) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        } else {
            free << a;
        }
    }
    if (free.size() != 2 || options.Edition < 0 || options.Edition > 2 || options.TimeoutMs <= 0) {
        std::fprintf(stderr, "usage: journey BACKUP_DIR OUTDIR [--edition 0|1|2] [--deleted-only] [--timeout SECONDS] "
                             "[--no-shots]\n");
        return 2;
    }
    options.Backup = QDir(free[0]).absolutePath();
    options.OutDir = QDir(free[1]).absolutePath();

    // The settings and work files of this run only, never the person's own.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("iosrecover"));
    // The voice codec helper beside the program, else the build's.
#ifdef IOSR_VOICE_CODEC_DIR
    if (!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/resources/voice/voice_codec.cjs")))
        VoiceCodec::SetFolder(QStringLiteral(IOSR_VOICE_CODEC_DIR));
#endif

    bool ok = false;
    {
        Journey journey(options);
        ok = journey.Run();
        journey.Close();
        std::fputs(journey.Report().Text().toLocal8Bit().constData(), stdout);
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}
