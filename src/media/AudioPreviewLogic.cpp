/*
 * Keeps the state of the audio preview and turns button, slider and output events into calls on a
 * voice or a file output. Each Show call resets everything, then either decodes a voice at once or
 * opens a file whose result arrives later through FileLoaded or FileFailed. bReady means that
 * nothing is playing; the timer runs while it is false. The end can be noticed by Tick or by an
 * output's own event, and whichever comes first sets bReady, so the other is ignored.
 */
#include "AudioPreviewLogic.h"

#include <QElapsedTimer>

#include <cmath>

#include "MediaPreviewRules.h"
#include "app/NSLanguageText.h"

AudioPreviewLogic::AudioPreviewLogic(IVoiceOutput& voice, IAudioFileOutput& file, std::function<double()> clock,
                                     QObject* parent)
    : QObject(parent), Voice(voice), File(file), Clock(std::move(clock))
{
    if (!Clock) {
        auto steady = std::make_shared<QElapsedTimer>();
        steady->start();
        // Monotonic seconds, unaffected by changes of the system time. The timer is held by a
        // shared pointer because std::function needs a callable that can be copied.
        Clock = [steady] { return double(steady->nsecsElapsed()) / 1e9; };
    }
    Timer.setInterval(kTickMs);
    connect(&Timer, &QTimer::timeout, this, &AudioPreviewLogic::Tick);
}

AudioPreviewLogic::~AudioPreviewLogic()
{
    // The sound ends and the work file goes; nothing is told any more.
    Reset(Mode::None);
}

// Changes state only: callers silence the output themselves and emit Changed afterwards. Pcm and
// the length stay, so the same sound can be played again.
void AudioPreviewLogic::EndPlaying()
{
    Timer.stop();
    bReady = true;
    dCurrent = 0;
}

void AudioPreviewLogic::StopEvent()
{
    if (eMode == Mode::Voice) Voice.Stop();
    if (eMode == Mode::File) File.Stop();
    EndPlaying();
    emit Changed();
}

void AudioPreviewLogic::Reset(Mode mode)
{
    // The sound before ends first, whatever its mode.
    Timer.stop();
    if (eMode == Mode::Voice) Voice.Stop();
    if (eMode == Mode::File) File.Close();
    // Removed only after the voice has stopped, since the player may still be reading the file.
    if (!Pcm.isEmpty()) {
        Voice.Discard(Pcm);
        Pcm.clear();
    }
    // Up to here eMode has to be the old mode, as it decides which output is ended.
    eMode = mode;
    bReady = true;
    bPlayEnabled = false;
    dDuration = 0;
    dCurrent = 0;
    Failure.clear();
}

void AudioPreviewLogic::Fail()
{
    bPlayEnabled = false;
    dDuration = 0;
    Failure = NSLanguageText::TitleText("AudioPlayFailed");
}

void AudioPreviewLogic::ShowAudFilePreview(const QString& silkPath)
{
    Reset(Mode::Voice);
    Pcm = Voice.DecodeSilk(silkPath);
    if (Pcm.isEmpty()) {
        Fail();
    } else {
        dDuration = std::max(0.0, Voice.DecodedLength());
        bPlayEnabled = true;
    }
    emit Changed();
}

void AudioPreviewLogic::ShowAmrFilePreview(const QByteArray& amrData)
{
    Reset(Mode::Voice);
    Pcm = amrData.isEmpty() ? QString() : Voice.DecodeAmr(amrData);
    if (Pcm.isEmpty()) {
        Fail();
    } else {
        dDuration = std::max(0.0, Voice.DecodedLength());
        bPlayEnabled = true;
    }
    emit Changed();
}

void AudioPreviewLogic::ShowAudioFilePreview(const QString& path)
{
    // The mode is set before Open, so an event sent during Open is already accepted. Playing stays
    // disabled until FileLoaded.
    Reset(Mode::File);
    File.Open(path);
    emit Changed();
}

void AudioPreviewLogic::FileLoaded(double duration)
{
    // A file already counted as failed, for instance by the load timeout, stays failed if it loads
    // late; the next Reset clears this.
    if (eMode != Mode::File || !Failure.isEmpty()) return;
    // An unknown length becomes 0. The file can still be played, but Tick then has no end to
    // compare with and FileEnded has to end it.
    dDuration = std::isfinite(duration) && duration > 0 ? duration : 0;
    bPlayEnabled = true;
    emit Changed();
}

void AudioPreviewLogic::FileFailed()
{
    if (eMode != Mode::File) return;
    Timer.stop();
    File.Stop();
    bReady = true;
    dCurrent = 0;
    Fail();
    emit Changed();
}

void AudioPreviewLogic::FileEnded()
{
    if (eMode != Mode::File || bReady) return;
    File.Stop();
    EndPlaying();
    emit Changed();
}

void AudioPreviewLogic::VoiceFinished()
{
    if (eMode != Mode::Voice || bReady) return;
    EndPlaying();
    emit Changed();
}

void AudioPreviewLogic::playEvent()
{
    if (!bPlayEnabled) return;
    if (bReady) {
        if (eMode == Mode::Voice) {
            // bReady is still true here, so a failed start needs no undoing; Fail disables the
            // button.
            if (!Voice.Play(Pcm)) {
                Fail();
                emit Changed();
                return;
            }
            dStartedAt = Clock();
        } else if (eMode == Mode::File) {
            File.Play();
        } else {
            return;
        }
        bReady = false;
        Timer.start();
    } else if (eMode == Mode::File) {
        // dCurrent is kept, unlike in EndPlaying, so the display stays at the paused position.
        File.Pause();
        Timer.stop();
        bReady = true;
    } else {
        // A decoded voice cannot pause: the button stops it.
        Voice.Stop();
        EndPlaying();
    }
    emit Changed();
}

void AudioPreviewLogic::Tick()
{
    if (bReady) {
        Timer.stop();
        return;
    }
    // A voice output reports no position, so it is taken from the clock: started at 100.0 and now
    // 102.5 gives 2.5 s.
    dCurrent = eMode == Mode::Voice ? Clock() - dStartedAt : File.Position();
    if (!std::isfinite(dCurrent) || dCurrent < 0) dCurrent = 0;
    // Within 0.1 s of the length counts as the end: with 3.0 s, a position of 2.95 ends playing.
    if (dDuration > 0 && dCurrent + 0.1 >= dDuration) {
        if (eMode == Mode::Voice) Voice.Stop();
        if (eMode == Mode::File) File.Stop();
        EndPlaying();
    }
    emit Changed();
}

void AudioPreviewLogic::videoSlierChangeValue(double seconds)
{
    if (eMode != Mode::File || !bPlayEnabled) return;
    // Keeps the target inside the file: 5.0 asked of a 3.2 s file becomes 3.2.
    const double to = std::clamp(seconds, 0.0, dDuration > 0 ? dDuration : seconds);
    File.SetPosition(to);
    dCurrent = to;
    emit Changed();
}

void AudioPreviewLogic::volumeSlierChangeValue(double volume)
{
    if (eMode != Mode::File) return;
    File.SetVolume(std::clamp(volume, 0.0, 1.0));
    emit Changed();
}

// Voice has no volume control here, so it shows as full; volumeSlierChangeValue ignores it
// likewise.
double AudioPreviewLogic::Volume() const { return eMode == Mode::File ? File.Volume() : 1.0; }

QString AudioPreviewLogic::BeginText() const { return AudioTimeText(dCurrent); }

QString AudioPreviewLogic::EndText() const { return AudioTimeText(dDuration); }

void AudioPreviewLogic::Close()
{
    // Closing twice is harmless: the second time the mode is None and Pcm is empty, so no output
    // is touched.
    Reset(Mode::None);
    emit Changed();
}
