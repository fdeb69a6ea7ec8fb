#pragma once
// The About window: the application's picture, name and version, and a button titled with the
// maker's site address that opens it in the browser (only an http or https address is opened).
// One window for the whole run; filled with the edition's texts when first shown and kept.
//
//   NSWindowsAbout::shareInstance()->showWindow();   // the About menu item
//
// Main thread only.

#include <QWidget>

class QLabel;
class QPushButton;

class NSWindowsAbout : public QWidget {
    Q_OBJECT

public:
    // The one window, made on first use (kept until the program ends).
    static NSWindowsAbout* shareInstance();

    // Fills the window on its first showing, then shows it and brings it to the front.
    void showWindow();
    // Fills the texts from the loaded table (the edition argument plays no part).
    void SetLanguage(qint64 edition);
    // The site button: opens its title's address.
    void OfficialButtonEvent();

    QString versionLine() const;
    QString appName() const;
    QPushButton* officialButton() const { return officialButton_; }
    QString officialAddress() const { return officialAddress_; }

private:
    NSWindowsAbout();

    QLabel* picture_ = nullptr;
    QLabel* appName_ = nullptr;
    QLabel* showVersion_ = nullptr;
    QPushButton* officialButton_ = nullptr;
    QString officialAddress_;
    bool filled_ = false;
};
