#pragma once
// The photo preview window: one picture of the backup, fitted into the screen, or the "Title" text
// "NotResources" when the file is missing or no picture. The picture is decoded off the main
// thread (HEIC included, MediaImage.h); a picture asked for later replaces one still decoding.
// One window for the whole run (shareInstance); main thread.

#include <QImage>
#include <QThreadPool>
#include <QWidget>

class QLabel;

class PhotoPreView : public QWidget {
    Q_OBJECT

public:
    static PhotoPreView* shareInstance();

    explicit PhotoPreView(QWidget* parent = nullptr);
    ~PhotoPreView() override;

    // Shows the picture of a file (read in place).
    void ShowPhotoFilePreview(const QString& path);

    // What the window shows: the picture (null while decoding or after a failure) and the text.
    QImage Picture() const { return Image; }
    QString Text() const;
    bool Busy() const { return bBusy; }

signals:
    void Shown();

private:
    void Apply(quint64 ticket, const QImage& image);

    QLabel* PhotoView = nullptr;
    QLabel* pText = nullptr;
    QImage Image;
    QThreadPool Pool;
    quint64 Ticket = 0;
    bool bBusy = false;
};
