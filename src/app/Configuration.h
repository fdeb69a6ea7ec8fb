#pragma once
// The application's settings: the settings file "UserInfo.plist" in the application's cache folder
// (the guide mark, the statistics marks and the chosen edition), the application's own
// "Configuration" table (edition, channel codes, the desktop product's installer addresses and
// names, tutorial pages), and the machine code that identifies the computer to the statistics
// server. Creating it loads the text table of the edition into NSLanguageText, so it comes before
// any window shows text.
//
// The settings file is a property list of text values. It is rewritten whole on every change
// through a temporary file that then replaces it, so it is never left half written; its folder is
// made when missing. A value whose write failed still holds for the rest of the run.
//
//   Configuration* config = Configuration::shareInstance();
//   if (config->isGuide()) ...;  config->SaveGuide();
//   config->getLanguage();       // 0 English, 1 simplified Chinese, 2 traditional Chinese

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

class Configuration {
public:
    struct Options {
        // The settings file; "" means "UserInfo.plist" in AppCacheFolder().
        QString settingsFile;
        // Whether to load the edition's text table into the shared NSLanguageText.
        bool loadTexts = true;
        // Where network interfaces are listed; "" means "/sys/class/net".
        QString netFolder;
    };

    // The one shared object, made with the default options on first use (once, from any thread).
    static Configuration* shareInstance();

    Configuration();
    explicit Configuration(const Options& options);
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // Settings file.
    QString SaveFileDataPath() const { return saveFileDataPath_; }
    std::optional<QString> ReadData(const QString& key) const;
    // Stores the value and rewrites the file; false when the file could not be written (the value
    // is kept in memory all the same).
    bool WriteData(const QString& value, const QString& key);

    bool isGuide() const;             // true while "Guide_Key" is absent
    void SaveGuide();                 // "Guide_Key" = "1"
    bool isStatInstallation() const;  // "StatInstallation_Key" read as a boolean
    void SaveStatInstallation();      // "StatInstallation_Key" = "1"
    bool isStatActive() const;        // "StatInstallation_Key" is today's "yyyy/MM/dd"
    bool isStatActive(const QDate& today) const;
    void SaveStatActive();  // "StatInstallation_Key" = today's "yyyy/MM/dd"
    void SaveStatActive(const QDate& today);

    // Edition: 0 English, 1 simplified Chinese, 2 traditional Chinese (others act as described
    // where each is used). The one chosen at start ("Edition_Key" in the settings file, see
    // ChooseEdition), else the table's "Language", else English.
    qint64 getLanguage() const { return language_; }
    void setLanguage(qint64 language) { language_ = language; }  // nothing is reloaded
    // The edition the person chose (0, 1 or 2; any other number changes nothing and gives false):
    // it holds from now on, with its text table (when this object loads texts) and tutorial page,
    // and is stored in the settings file for later starts. False also when it could not be stored.
    bool ChooseEdition(qint64 edition);
    // The edition a text names: "0", "1" or "2" (blanks around it allowed); none for any other.
    static std::optional<qint64> EditionNumber(const QString& text);

    QString MachineCode() const { return machineCode_; }

    QString Partner_Cn() const { return partnerCn_; }
    QString Partner_En() const { return partnerEn_; }
    QString URL_DerArozadav_Package_CN() const { return packages_[0].url; }
    QString DerArozadav_PackageName_CN() const { return packages_[0].name; }
    QString URL_DerArozadav_Package_CF() const { return packages_[1].url; }
    QString DerArozadav_PackageName_CF() const { return packages_[1].name; }
    QString URL_DerArozadav_Package_EN() const { return packages_[2].url; }
    QString DerArozadav_PackageName_EN() const { return packages_[2].name; }
    // The tutorial page of the edition ("URL_Tutorial_CN" for 1, "_CF" for 2, "_EN" otherwise);
    // none when the table lacks it.
    std::optional<QString> URL_Tutorial() const { return urlTutorial_; }

    // Any text entry of the "Configuration" table (deployment values such as server addresses);
    // none when absent.
    std::optional<QString> ConfigValue(const QString& key) const;

    // The MAC-address text of the computer's first physical Ethernet-type interface, bytes in
    // decimal joined by ":" ("0:28:66:10:255:16"); "0:0:0:0:0:0" when none is found.
    static QString macAddress();
    static QString MacAddressFromNetFolder(const QString& netFolder);
    static QString MacAddressText(const std::array<std::uint8_t, 6>& bytes);

    // The platform's boolean reading of a text: after leading blanks, an optional sign and leading
    // zeros, true when it begins with a digit 1 to 9 or with "Y", "y", "T" or "t".
    static bool TextBoolValue(const QString& text);
    // The platform's integer reading of a text: leading blanks, an optional sign, then digits up to
    // the first other character; 0 when there are none; saturates at the 64-bit limits.
    static qint64 TextIntegerValue(const QString& text);

private:
    struct Package {
        QString url;
        QString name;
    };

    bool WriteFileLocked();
    // Loads the edition's text table (when asked to) and finds its tutorial page.
    void UseEdition();

    QString saveFileDataPath_;
    mutable std::mutex mutex_;
    std::map<QString, QString> dicSaveData_;
    std::map<QString, QString> configTable_;
    qint64 language_ = 0;
    bool loadTexts_ = true;
    QString machineCode_;
    QString partnerCn_;
    QString partnerEn_;
    std::array<Package, 3> packages_;  // CN, CF, EN
    std::optional<QString> urlTutorial_;
};
