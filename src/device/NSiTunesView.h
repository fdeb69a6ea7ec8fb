#pragma once
// The local-backup page (page 1 of the main window): the backups found in the local backup folder
// with a button per row, a button to choose a backup folder anywhere, and, once a backup is
// chosen, the category selection panel for it with a back button. It shows a LocalBackUpLogic;
// the main window receives the start through NSiTunesViewDelegate.
//
// The list is read when the page is made and again each time it is shown, so that a backup made
// meanwhile appears.
//
// Main thread only.

#include <QWidget>

#include <functional>

#include "LocalBackUpLogic.h"
#include "NSSelectSalvaneFileTypeView.h"
#include "app/NSMessageBox.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

// Tells the person why a backup folder cannot be read (the encrypted one with its tutorial button).
void PostBackUpProblem(NSMessageBox& box, const BackUpFolderCheck& check);

class NSiTunesView : public QWidget, public NSSelectSalvaneFileTypeViewDelegate, public NSMessageBoxDelegate {
    Q_OBJECT

public:
    // root: the local backup folder; scanRunning: whether a scan thread still runs.
    NSiTunesView(const QString& root, std::function<bool()> scanRunning, QWidget* parent = nullptr);
    ~NSiTunesView() override;

    NSiTunesViewDelegate* delegate() const { return Logic.delegate(); }
    void setDelegate(NSiTunesViewDelegate* d) { Logic.setDelegate(d); }

    // The folder chooser (PreviewBt) and its answer; an empty path is a cancelled chooser.
    void PreviewBtEvent();
    void ChosenFolder(const QString& folder);
    // A row's select button.
    void SelectRow(int row);

    // NSSelectSalvaneFileTypeViewDelegate
    void BackUpStartEvent(const CategorySelection& selection) override;
    void BackBtEvent() override;

    LocalBackUpLogic& logic() { return Logic; }
    NSMessageBox& MessageBox() { return Box; }

    QStackedWidget* TabView = nullptr;
    QTableView* iTunesTable = nullptr;
    QPushButton* PreviewBt = nullptr;
    QLabel* InstructionsTitle = nullptr;
    QLabel* Instructions2Title = nullptr;
    QLabel* Instructions3Title = nullptr;
    NSSelectSalvaneFileTypeView* pNSSelectSalvaneFileTypeView = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Render();
    void MakeRowButtons();
    // The encrypted-backup mark of a row, from the model.
    void ShowEncryptedMark(int row);
    // The selection panel for the chosen backup.
    void ShowSelection();

    LocalBackUpLogic Logic;
    NSMessageBox Box;
};
