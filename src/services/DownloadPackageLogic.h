#pragma once
// The offer of the maker's desktop product, without widgets: it looks for the installed product,
// downloads its installer with progress, and runs the product or shows the downloaded installer.
// The guide page and the download window both show one of these.
//
// The product counts as installed when "<name>.desktop" (the application name without ".app") is a
// direct, not hidden, entry of one of the applications folders: the settings entry
// "ApplicationsFolder_Key" when set, else the XDG application folders. The installer is saved in
// the folder "Salvane-IOS" of the user's Downloads folder under a sanitised name, written through
// a temporary file that replaces the old one only when the download is whole: status 200, and as
// many bytes as the Content-Length announced when there was one.
//
// States and the button (title by "DownloadPackageView" text key):
//   0 offered      "Checking" while the first look runs, then "DownloadBt"   press: download
//   1 downloading  "Downloading", the button hidden and the progress bar shown   press: nothing
//   2 downloaded   "Installation"                       press: open the folder holding the installer
//   3 installed    "RunBt"                              press: run the product (failing: back to 0)
//   4 failed       "DownloadFailure"                    press: download again
// Presses are ignored while `isCheck` is set (a look or a download runs). While the offer is up,
// one timer looks for the product every 3 s until it is found.
//
//   DownloadPackageLogic logic;
//   connect(&logic, &DownloadPackageLogic::changed, view, &View::Render);
//   logic.DownloadPackage(address, name);     // then logic.RunButtonEvent() on each press

#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class Configuration;
class HttpTransfer;
struct HttpReply;

class DownloadPackageLogic : public QObject {
    Q_OBJECT

public:
    enum State : qint64 { Offered = 0, Downloading = 1, Downloaded = 2, Installed = 3, Failed = 4 };

    struct Environment {
        QStringList applicationFolders;  // empty: DefaultApplicationFolders() of the shared settings
        QString downloadsFolder;         // empty: the user's Downloads folder
        // Shows a folder with the desktop's handler; the default opens it through QDesktopServices.
        std::function<bool(const QString& folder)> openFolder;
        // Starts an installed product by its ".desktop" file; the default asks the desktop to launch it.
        std::function<bool(const QString& desktopFile)> runApplication;
        int checkIntervalMs = 3000;
        int timeoutMs = 10000;              // longest wait with no progress
        qint64 maxBytes = qint64(4) << 30;  // size cap of an installer
    };

    explicit DownloadPackageLogic(QObject* parent = nullptr);
    explicit DownloadPackageLogic(Environment environment, QObject* parent = nullptr);
    ~DownloadPackageLogic() override;

    // The applications folders: the settings entry "ApplicationsFolder_Key" when set (config may be
    // null), else the XDG application folders (XDG_DATA_HOME/applications, then each
    // XDG_DATA_DIRS/applications).
    static QStringList DefaultApplicationFolders(const Configuration* config);
    // "<name without .app>.desktop".
    static QString ProductEntryName(const QString& appName);
    // The installer's file name: the application name without ".app", made safe for one path
    // component, plus the address's file extension when it has a plain one.
    static QString InstallerFileName(const QString& appName, const QUrl& address);

    // Opens the offer for a product: keeps both, looks for it, and starts the 3 s look.
    void DownloadPackage(const QString& address, const QString& appName);
    void RunButtonEvent();
    void Check();

    State state() const { return state_; }
    bool isCheck() const { return isCheck_; }
    QString buttonKey() const { return buttonKey_; }  // a "DownloadPackageView" key
    bool buttonVisible() const { return !progressVisible_; }
    bool progressVisible() const { return progressVisible_; }
    bool progressIndeterminate() const { return totalLength_ <= 0; }
    double progressValue() const;  // 0..100
    qint64 currentLength() const { return currentLength_; }
    qint64 totalLength() const { return totalLength_; }
    QString installerPath() const { return installerPath_; }
    QString productPath() const { return productPath_; }
    bool checkTimerActive() const { return timer_.isActive(); }

signals:
    void changed();

private:
    bool LookForProduct();
    void StartDownload();
    void OnResponse(int status, qint64 length);
    void OnData(const QByteArray& chunk);
    void OnFinished(const HttpReply& reply);
    void EndDownload(bool written);
    QString DownloadFolder() const;

    Environment env_;
    State state_ = Offered;
    bool isCheck_ = true;
    QString buttonKey_ = QStringLiteral("DownloadBt");
    bool progressVisible_ = false;
    QString strRunAppName_;
    QString strDownloadAddress_;
    QString productPath_;
    QString installerPath_;
    qint64 currentLength_ = 0;
    qint64 totalLength_ = 0;
    QTimer timer_;
    QPointer<HttpTransfer> transfer_;
    std::unique_ptr<QSaveFile> file_;
    bool failed_ = false;  // the running download cannot end well any more
};
