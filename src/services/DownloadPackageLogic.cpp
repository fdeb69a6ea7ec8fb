/*
 * Runs one product offer as a small state machine driven by button presses, a repeating timer and
 * the signals of one HTTP transfer. DownloadPackage opens the offer and looks for an installed
 * product; a press then downloads, shows the folder or runs the product, depending on the state.
 * The transfer passes through OnResponse, OnData and OnFinished, which write into a QSaveFile and
 * share failed_ to remember that the result must be thrown away. changed() carries no data:
 * listeners read the state back through the getters.
 */
#include "DownloadPackageLogic.h"

#include "app/Configuration.h"
#include "app/HttpClient.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const QString kFolderName = QStringLiteral("Salvane-IOS");

bool DefaultOpenFolder(const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

// True means that a launcher process started, not that the product came up. gio takes the path of
// the file; gtk-launch, tried when gio can't be started, takes the entry's name, so
// "/usr/share/applications/Tool.desktop" becomes "Tool".
bool DefaultRunApplication(const QString& desktopFile)
{
    if (QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), desktopFile})) {
        return true;
    }
    return QProcess::startDetached(QStringLiteral("gtk-launch"), {QFileInfo(desktopFile).completeBaseName()});
}

QString WithoutApp(const QString& appName)
{
    QString base = appName;
    base.remove(QStringLiteral(".app"));
    return base;
}

}  // namespace

DownloadPackageLogic::DownloadPackageLogic(QObject* parent) : DownloadPackageLogic(Environment{}, parent) {}

// Fills the gaps of the environment once, so RunButtonEvent can call both functions without
// testing them. The timer is just set up here; DownloadPackage starts it.
DownloadPackageLogic::DownloadPackageLogic(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment))
{
    if (env_.applicationFolders.isEmpty()) {
        env_.applicationFolders = DefaultApplicationFolders(Configuration::shareInstance());
    }
    if (env_.downloadsFolder.isEmpty()) {
        env_.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    if (!env_.openFolder) env_.openFolder = DefaultOpenFolder;
    if (!env_.runApplication) env_.runApplication = DefaultRunApplication;
    timer_.setInterval(env_.checkIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &DownloadPackageLogic::Check);
}

// Disconnecting comes before the abort, so that ending the transfer can't call back into an object
// being destroyed. cancelWriting drops the partial file and leaves an earlier installer as it was.
DownloadPackageLogic::~DownloadPackageLogic()
{
    if (transfer_) {
        transfer_->disconnect(this);
        transfer_->abort();
    }
    if (file_) file_->cancelWriting();
}

QStringList DownloadPackageLogic::DefaultApplicationFolders(const Configuration* config)
{
    if (config != nullptr) {
        const QString set = config->ReadData(QStringLiteral("ApplicationsFolder_Key")).value_or(QString());
        if (!set.trimmed().isEmpty()) return {set.trimmed()};
    }
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QString DownloadPackageLogic::ProductEntryName(const QString& appName)
{
    return WithoutApp(appName) + QStringLiteral(".desktop");
}

// Example: "../../My App.app" with an address path ending in "setup.tar.gz" first becomes
// "../../My App", then ".._.._My App", then "_.._My App" without the leading dots, and ends as
// "_.._My App.tar.gz".
QString DownloadPackageLogic::InstallerFileName(const QString& appName, const QUrl& address)
{
    QString name;
    for (const QChar c : WithoutApp(appName)) {
        name += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
                    ? QLatin1Char('_')
                    : c;
    }
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    // Cut before the suffix is added, so a long name keeps its extension; the second trim removes
    // blanks that the cut or the dropped dots exposed.
    name = name.left(120).trimmed();
    if (name.isEmpty()) name = QStringLiteral("installer");
    static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,10}(\\.[A-Za-z0-9]{1,10})?$"));
    const QString suffix = QFileInfo(address.path()).completeSuffix();
    if (!suffix.isEmpty() && plainSuffix.match(suffix).hasMatch()) name += QLatin1Char('.') + suffix;
    return name;
}

// 50 of 200 bytes give 25. A total of 0 (no response yet) or -1 (no length announced) gives 0 and
// avoids the division.
double DownloadPackageLogic::progressValue() const
{
    if (totalLength_ <= 0) return 0;
    return 100.0 * double(currentLength_) / double(totalLength_);
}

// The first folder with a match wins, so the order of applicationFolders sets the priority.
// Without a match state_ and productPath_ stay as they were; a caller that needs a fresh answer
// must reset state_ first, as DownloadPackage does.
bool DownloadPackageLogic::LookForProduct()
{
    const QString entry = ProductEntryName(strRunAppName_);
    for (const QString& folder : env_.applicationFolders) {
        // Direct entries only, names compared exactly; hidden entries are never compared.
        const QStringList names =
            QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (name.startsWith(QLatin1Char('.'))) continue;
            if (name == entry) {
                state_ = Installed;
                productPath_ = QDir(folder).filePath(name);
                return true;
            }
        }
    }
    return false;
}

void DownloadPackageLogic::DownloadPackage(const QString& address, const QString& appName)
{
    strRunAppName_ = appName;
    strDownloadAddress_ = address;
    if (transfer_) {
        // A download runs: it goes on and ends as usual; only an installed product changes the offer.
        if (LookForProduct()) buttonKey_ = QStringLiteral("RunBt");
    } else {
        // isCheck_ blocks presses during the look, and listeners hear of "Checking" before it and
        // of the outcome after it.
        isCheck_ = true;
        state_ = Offered;
        buttonKey_ = QStringLiteral("Checking");
        emit changed();
        LookForProduct();
        isCheck_ = false;
        buttonKey_ = state_ == Installed ? QStringLiteral("RunBt") : QStringLiteral("DownloadBt");
    }
    if (!timer_.isActive()) timer_.start();
    emit changed();
}

void DownloadPackageLogic::Check()
{
    if (state_ == Installed) {
        timer_.stop();
        return;
    }
    if (LookForProduct()) {
        buttonKey_ = QStringLiteral("RunBt");
        emit changed();
    }
}

void DownloadPackageLogic::RunButtonEvent()
{
    if (isCheck_) return;
    switch (state_) {
    case Offered:
    case Failed: StartDownload(); break;
    case Downloaded:
        // The folder holding the installer is shown; the installer itself is never run from here.
        env_.openFolder(QFileInfo(installerPath_).absolutePath());
        break;
    case Installed:
        if (!env_.runApplication(productPath_)) {
            state_ = Offered;
            buttonKey_ = QStringLiteral("DownloadBt");
            emit changed();
        }
        break;
    case Downloading: break;
    }
}

QString DownloadPackageLogic::DownloadFolder() const
{
    if (env_.downloadsFolder.isEmpty()) return QString();
    return QDir(env_.downloadsFolder).filePath(kFolderName);
}

void DownloadPackageLogic::StartDownload()
{
    isCheck_ = true;
    state_ = Downloading;
    buttonKey_ = QStringLiteral("Downloading");
    progressVisible_ = true;
    currentLength_ = 0;
    totalLength_ = 0;
    failed_ = false;
    file_.reset();

    HttpRequest request;
    request.url = QUrl(strDownloadAddress_);
    request.keepBody = false;
    request.timeoutMs = env_.timeoutMs;
    request.deadlineMs = 0;  // a large installer takes its time; the idle time-out still holds
    request.maxBytes = env_.maxBytes;
    auto* transfer = new HttpTransfer(request, this);
    transfer_ = transfer;
    connect(transfer, &HttpTransfer::responseStarted, this, &DownloadPackageLogic::OnResponse);
    connect(transfer, &HttpTransfer::dataReceived, this, [this](const QByteArray& chunk, qint64) { OnData(chunk); });
    connect(transfer, &HttpTransfer::finished, this, &DownloadPackageLogic::OnFinished);
    emit changed();
    transfer->start();
}

void DownloadPackageLogic::OnResponse(int status, qint64 length)
{
    // Every response starts the count afresh.
    currentLength_ = 0;
    // -1 makes progressIndeterminate() true, for a length that is missing or 0.
    totalLength_ = length > 0 ? length : -1;
    file_.reset();
    failed_ = status != 200;
    if (!failed_) {
        const QString folder = DownloadFolder();
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            failed_ = true;
        } else {
            installerPath_ = QDir(folder).filePath(InstallerFileName(strRunAppName_, QUrl(strDownloadAddress_)));
            file_ = std::make_unique<QSaveFile>(installerPath_);
            if (!file_->open(QIODevice::WriteOnly)) failed_ = true;
        }
    }
    if (failed_ && transfer_) transfer_->abort();
    emit changed();
}

void DownloadPackageLogic::OnData(const QByteArray& chunk)
{
    if (failed_ || !file_) return;
    // A short write, such as on a full disk, spoils the file for good: failed_ makes OnData ignore
    // later chunks and OnFinished discard what was written.
    if (file_->write(chunk) != chunk.size()) {
        failed_ = true;
        if (transfer_) transfer_->abort();
        return;
    }
    currentLength_ += chunk.size();
    emit changed();
}

void DownloadPackageLogic::OnFinished(const HttpReply& reply)
{
    transfer_ = nullptr;
    // With 1000 bytes announced and 900 received the file is discarded; with no announced length
    // (below 0) the count isn't compared and the other conditions decide.
    const bool whole = reply.ok() && !failed_ && reply.status == 200 && file_ &&
                       (reply.contentLength < 0 || reply.received == reply.contentLength);
    bool written = false;
    if (whole) {
        // commit() puts the temporary file in the place of installerPath_ and returns false if
        // that or an earlier write failed, which then counts as a failed download.
        written = file_->commit();
    } else if (file_) {
        file_->cancelWriting();
    }
    file_.reset();
    EndDownload(written);
}

void DownloadPackageLogic::EndDownload(bool written)
{
    isCheck_ = false;
    progressVisible_ = false;
    currentLength_ = 0;
    totalLength_ = 0;
    // A look may have found the product during the transfer. A failed download then leaves "RunBt"
    // in place, while a complete one still moves on to Downloaded.
    if (state_ != Installed || written) {
        state_ = written ? Downloaded : Failed;
        buttonKey_ = written ? QStringLiteral("Installation") : QStringLiteral("DownloadFailure");
    }
    emit changed();
}
