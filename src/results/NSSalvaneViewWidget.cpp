/*
 * Builds the results page and its save window once, then keeps them in step with an NSSalvaneView.
 * Clicks and typing are passed to the logic; its signals lead to Follow or FollowSave, which
 * rewrite the widgets from the logic's current values. Saving takes a longer path: AskForFolder
 * lets the logic agree, opens a folder chooser, and the chosen folder reaches the logic through
 * SaveInto. Both widgets hold the logic by reference, so it has to stay alive for as long as they
 * can receive events.
 */
#include "NSSalvaneViewWidget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "NSSalvaneView.h"
#include "SalvaneCategory.h"
#include "SalvaneTypeListView.h"
#include "app/AppLook.h"
#include "app/BackgroundViews.h"
#include "app/ButtonTextColor.h"
#include "app/NSLanguageText.h"
#include "app/TextFormat.h"
#include "app/WindowPlace.h"
#include "app/ZZProgressView.h"

namespace {

constexpr int kListWidth = 250;
// Counted from the last keystroke, because each edit restarts the timer.
constexpr int kSearchDelayMs = 250;

// The icon comes from the parent's style, so parent must not be null.
QPushButton* IconButton(QStyle::StandardPixmap icon, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setFixedSize(34, 30);
    return button;
}

}  // namespace

// ---- the save window ------------------------------------------------------------------------

SalvaneSaveWindow::SalvaneSaveWindow(NSSalvaneView& logic, QWidget* parent) : QWidget(parent, Qt::Tool), Logic(logic)
{
    // Qt::Tool makes this a window of its own although it has a parent; the parent still deletes
    // it.
    setWindowTitle(NSLanguageText::UiText("SalvaneAllBt"));
    setObjectName(QStringLiteral("SaveFileInfoWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    SaveFileNameText = new QLabel(this);
    SaveFileNameText->setWordWrap(true);
    SaveFileProgress = new QProgressBar(this);
    SaveFileProgress->setTextVisible(false);
    FileNumShow = new QLabel(this);
    StopSaveFileButton = new QPushButton(NSLanguageText::TitleText("Stop"), this);
    layout->addWidget(SaveFileNameText);
    layout->addWidget(SaveFileProgress);
    auto* row = new QHBoxLayout;
    row->addWidget(FileNumShow, 1);
    row->addWidget(StopSaveFileButton);
    layout->addLayout(row);
    setMinimumWidth(420);
    // The click changes nothing here directly. The button and the window follow when Follow next
    // reads SaveState.
    connect(StopSaveFileButton, &QPushButton::clicked, this, [this] { Logic.StopRecoveryButton(); });
}

// Copies the logic's save state into the window and shows or hides it to match. Calling it again
// with the same state is harmless, which matters because both LookChanged and SaveLookChanged end
// up here.
void SalvaneSaveWindow::Follow()
{
    const SaveLook look = Logic.SaveState();
    // QProgressBar shows a busy animation for the range 0 to 0. With a Total of 0 the range
    // becomes 0 to 1, so the bar stays empty instead.
    SaveFileProgress->setRange(0, qMax(look.Total, 1));
    SaveFileProgress->setValue(look.Done);
    SaveFileNameText->setText(FormatText(NSLanguageText::TitleText("Salvaneing"), look.Current));
    FileNumShow->setText(FormatText(NSLanguageText::TitleText("SuccessfullyRecovered"), look.Done, look.Total));
    StopSaveFileButton->setEnabled(look.StopEnabled);
    if (look.WindowShown && !isVisible()) {
        // Reached on the change from hidden to shown, so progress updates during a save do not
        // place the window again after the person has moved it.
        ShowPlaced(this);
    } else if (!look.WindowShown && isVisible()) {
        // hide() sends no close event, so hiding the window from here does not call
        // CloseSaveFileInfoWindow as the person's own closing does.
        hide();
    }
}

// Tells the logic first, then lets the base class accept the event. Closing merely hides the
// window, as it is not set to delete itself, so the same object serves the next save.
void SalvaneSaveWindow::closeEvent(QCloseEvent* event)
{
    Logic.CloseSaveFileInfoWindow();
    QWidget::closeEvent(event);
}

// ---- the page -------------------------------------------------------------------------------

NSSalvaneViewWidget::NSSalvaneViewWidget(NSSalvaneView& logic, QWidget* parent) : QWidget(parent), LogicRef(logic)
{
    setObjectName(QStringLiteral("NSSalvaneView"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Left: header box, category list, save and back.
    auto* left = new NSViewColorGray(this);
    left->setFixedWidth(kListWidth);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(10, 12, 10, 12);
    leftLayout->setSpacing(8);
    pDeviceNameButton = new QCheckBox(left);
    pDeviceNameButton->setObjectName(QStringLiteral("DeviceNameButton"));
    QFont bold = pDeviceNameButton->font();
    bold.setBold(true);
    pDeviceNameButton->setFont(bold);
    leftLayout->addWidget(pDeviceNameButton);
    pTypeList = new SalvaneTypeListView(left);
    // The view does not take ownership of the model, which stays with the logic.
    pTypeList->setModel(&logic.TypeList());
    leftLayout->addWidget(pTypeList, 1);
    pSalvaneAllButton = new QPushButton(NSLanguageText::UiText("SalvaneAllBt"), left);
    pSalvaneAllButton->setObjectName(QStringLiteral("SalvaneAllButton"));
    pSalvaneAllButton->setMinimumHeight(36);
    // Follow disables this button during a save, hence the separate paler colour for the disabled
    // state.
    pSalvaneAllButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 3px; }"
                                                    "QPushButton:pressed { background: %2; }"
                                                    "QPushButton:disabled { background: rgb(150, 205, 240); }")
                                         .arg(AppColor::ActionBlue().name(), AppColor::ActionBluePressed().name()));
    ButtonTextColor::setTextColor(pSalvaneAllButton, AppColor::White());
    pBackHomeButton = new QPushButton(NSLanguageText::UiText("BackHomeBt"), left);
    pBackHomeButton->setObjectName(QStringLiteral("BackHomeButton"));
    pBackHomeButton->setFlat(true);
    ButtonTextColor::setTextColor(pBackHomeButton, AppColor::ActionBlue());
    leftLayout->addWidget(pSalvaneAllButton);
    leftLayout->addWidget(pBackHomeButton);
    outer->addWidget(left);

    // Right: progress with its buttons, filter and search, the pages.
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(12, 12, 12, 12);
    rightLayout->setSpacing(8);
    auto* progressRow = new QHBoxLayout;
    pProgress = new ZZProgressView(right);
    pProgress->setMinimumHeight(30);
    // All three scan buttons are created here; Follow decides from the scan look which are
    // visible.
    pStartScanBt = IconButton(QStyle::SP_MediaPlay, right);
    pPauseScanBt = IconButton(QStyle::SP_MediaPause, right);
    pStopScanBt = IconButton(QStyle::SP_MediaStop, right);
    pStartScanBt->setObjectName(QStringLiteral("StartScanBt"));
    pPauseScanBt->setObjectName(QStringLiteral("PauseScanBt"));
    pStopScanBt->setObjectName(QStringLiteral("StopScanBt"));
    progressRow->addWidget(pProgress, 1);
    progressRow->addWidget(pStartScanBt);
    progressRow->addWidget(pPauseScanBt);
    progressRow->addWidget(pStopScanBt);
    rightLayout->addLayout(progressRow);

    auto* filterRow = new QHBoxLayout;
    pSelectShowDelete = new QCheckBox(NSLanguageText::UiText("SelectShowDeleteBt"), right);
    pSelectShowDelete->setObjectName(QStringLiteral("SelectShowDelete"));
    pSearchKey = new QLineEdit(right);
    pSearchKey->setObjectName(QStringLiteral("SearchKey"));
    pSearchKey->setPlaceholderText(NSLanguageText::UiText("SearchKeyField"));
    pSearchKey->setClearButtonEnabled(true);
    pSearchKey->setFixedWidth(240);
    filterRow->addWidget(pSelectShowDelete);
    filterRow->addStretch(1);
    filterRow->addWidget(pSearchKey);
    rightLayout->addLayout(filterRow);

    pPages = new QStackedWidget(right);
    pPages->setObjectName(QStringLiteral("ViewFileTypeTab"));
    // One widget is added for each category in ascending order, so the index in the stack equals
    // the category number. Both setCurrentIndex calls rely on this; leaving out a category without
    // a view would shift all later pages. The empty widget therefore also stands in when
    // CreateView returns null.
    for (long c = 0; c < salvane::kCategoryCount; ++c) {
        QWidget* view = nullptr;
        if (NSSalvaneCategoryPage* page = logic.Page(c)) {
            view = page->CreateView(pPages);
        } else if (c == salvane::kStatus) {
            view = logic.StatusPage().CreateView(pPages);
        }
        if (!view) view = new QWidget(pPages);  // the WhatsApp pages have nothing to show
        pPages->addWidget(view);
    }
    // PageSwitched is not connected yet, so the starting page has to be read from the logic.
    pPages->setCurrentIndex(int(logic.CurrentCategory()));
    rightLayout->addWidget(pPages, 1);
    outer->addWidget(right, 1);

    pSaveWindow = new SalvaneSaveWindow(logic, this);
    pSaveWindow->hide();
    Box.InitData(this);
    // Makes this widget the receiver of MessageOpenEvent; the destructor takes the registration
    // back.
    Box.setDelegate(this);

    pSearchDelay = new QTimer(this);
    // Calling start() on a running timer begins the wait anew, so quick typing leads to one search
    // after the pause rather than one per letter.
    pSearchDelay->setSingleShot(true);
    pSearchDelay->setInterval(kSearchDelayMs);

    // The person's actions go to the logic.
    connect(pDeviceNameButton, &QCheckBox::clicked, this, [this](bool on) { LogicRef.AllSelectDeviceNameEvent(on); });
    connect(pTypeList, &QListView::clicked, this,
            [this](const QModelIndex& i) { LogicRef.SelectTypeListEvent(i.row()); });
    connect(pStartScanBt, &QPushButton::clicked, this, [this] { LogicRef.StartScanBtEvent(); });
    connect(pPauseScanBt, &QPushButton::clicked, this, [this] { LogicRef.PauseScanBtEvent(); });
    connect(pStopScanBt, &QPushButton::clicked, this, [this] { LogicRef.StopScanBtEvent(); });
    connect(pSelectShowDelete, &QCheckBox::clicked, this, [this](bool on) { LogicRef.SelectShowDeleteEvent(on); });
    // setText does not emit textEdited, so text written by Follow starts no search. The logic gets
    // the new text at once and the search later; if it had the old text during the delay, a Follow
    // in between would overwrite what is being typed.
    connect(pSearchKey, &QLineEdit::textEdited, this, [this](const QString& text) {
        LogicRef.SearchTextEdited(text);
        pSearchDelay->start();
    });
    connect(pSearchKey, &QLineEdit::returnPressed, pSearchDelay, [this] {
        // Return searches immediately. If it comes 100 ms after the last key, the timer still has
        // 150 ms to run and would otherwise repeat the same search.
        pSearchDelay->stop();
        LogicRef.SearchKeyEvent(pSearchKey->text());
    });
    // The field is read when the timer fires, so the search uses the text as it stands then.
    connect(pSearchDelay, &QTimer::timeout, this, [this] { LogicRef.SearchKeyEvent(pSearchKey->text()); });
    connect(pSalvaneAllButton, &QPushButton::clicked, this, [this] { AskForFolder(); });
    connect(pBackHomeButton, &QPushButton::clicked, this, [this] { LogicRef.BackHome(); });

    // The logic's changes come back here.
    connect(&logic, &NSSalvaneView::LookChanged, this, &NSSalvaneViewWidget::Follow);
    // Save progress has its own signal, so it refreshes the save window without rewriting the
    // whole page.
    connect(&logic, &NSSalvaneView::SaveLookChanged, this, &NSSalvaneViewWidget::FollowSave);
    connect(&logic, &NSSalvaneView::Message, this, &NSSalvaneViewWidget::ShowMessage);
    connect(&logic, &NSSalvaneView::PageSwitched, this, [this](long c) {
        // A search still waiting belongs to the page being left; it would otherwise run after the
        // switch.
        pSearchDelay->stop();
        pPages->setCurrentIndex(int(c));
        // List rows and category numbers are separate, so the row is looked up. A negative row
        // means the list has no entry for the category, and its current row stays. Setting the
        // index from code does not emit clicked, so the switch is not sent to the logic a second
        // time.
        const int row = LogicRef.TypeList().RowOf(c);
        if (row >= 0) pTypeList->setCurrentIndex(LogicRef.TypeList().index(row));
    });
    // Fills the widgets with the present state, as the connections above report later changes
    // alone.
    Follow();
}

// Runs before Box and the child widgets are destroyed, so the box holds no pointer to a partly
// destroyed delegate.
NSSalvaneViewWidget::~NSSalvaneViewWidget() { Box.setDelegate(nullptr); }

// Rewrites the page from the logic, whatever has changed. This causes no loop, since setChecked
// and setText do not emit the signals that the constructor connects to the logic.
void NSSalvaneViewWidget::Follow()
{
    const ScanLook& look = LogicRef.Look();
    if (look.Percent) {
        // The maximum is set first, so that the value is applied against the scale it belongs to.
        pProgress->setTotatProgress(look.Maximum);
        pProgress->setProgress(look.Value, look.Text);
    } else {
        pProgress->ShowTitle(look.Text);
    }
    pStartScanBt->setVisible(look.StartBt);
    pPauseScanBt->setVisible(look.PauseBt);
    pStopScanBt->setVisible(look.StopBt);

    pDeviceNameButton->setText(LogicRef.DeviceName());
    pDeviceNameButton->setChecked(LogicRef.DeviceNameChecked());
    pSelectShowDelete->setVisible(LogicRef.ShowDeleteVisible());
    pSelectShowDelete->setChecked(LogicRef.ShowDeleteChecked());
    // The comparison below ignores case: "Anna" in the field and "anna" in the logic count as
    // equal. The typed capital stays, and so does the cursor, which setText would move to the end.
    pSearchKey->setEnabled(LogicRef.SearchEnabled() && !LogicRef.IsSaving());
    // The field is written only when the logic's text differs (a page switched, a page loaded or
    // cleared), never for what the person is typing: the logic holds that same text.
    if (pSearchKey->text().toLower() != LogicRef.SearchText().toLower()) pSearchKey->setText(LogicRef.SearchText());

    // While a save runs nothing may change what it saves.
    const bool free = !LogicRef.IsSaving();
    pSalvaneAllButton->setEnabled(free);
    pBackHomeButton->setEnabled(free);
    pDeviceNameButton->setEnabled(free);
    pTypeList->setEnabled(free);
    pSelectShowDelete->setEnabled(free);
    // Disabling the stack disables the widgets inside it too, so no page has to be told about the
    // save.
    pPages->setEnabled(free);
    // Keeps the save window in step even when the logic emits LookChanged alone.
    FollowSave();
}

void NSSalvaneViewWidget::FollowSave() { pSaveWindow->Follow(); }

void NSSalvaneViewWidget::ShowMessage(const SalvaneMessage& message)
{
    // Info and Error carry a single button, Button2. Open has two and a path, the kind of value
    // MessageOpenEvent receives.
    switch (message.kind) {
    case SalvaneMessage::Info: Box.MessageBoxInfo(message.Text, message.Button2); break;
    case SalvaneMessage::Error: Box.MessageBoxError(message.Text, message.Button2); break;
    case SalvaneMessage::Open: Box.MessageBoxOpen(message.Text, message.Button1, message.Button2, message.Path); break;
    }
}

void NSSalvaneViewWidget::AskForFolder()
{
    // The logic is asked before a dialog exists; when it refuses, nothing more happens here.
    if (!LogicRef.SalvnaeAllDataEvent()) return;
    // open() returns immediately, so the dialog must outlive this method. It is created on the
    // heap and deletes itself when closed.
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, NSLanguageText::TitleText("SaveFolderBt"));
    dialog->setWindowTitle(NSLanguageText::UiText("SalvaneAllBt"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    // fileSelected is emitted on acceptance, so cancelling the dialog starts no save.
    connect(dialog, &QFileDialog::fileSelected, this, &NSSalvaneViewWidget::SaveInto);
    dialog->open();
}

void NSSalvaneViewWidget::SaveInto(const QString& folder)
{
    if (folder.isEmpty()) return;
    LogicRef.SaveRecoveryFile(folder);
}

void NSSalvaneViewWidget::MessageOpenEvent(const QString& path)
{
    // fromLocalFile builds a proper file URL, so spaces and characters such as # in the path are
    // not read as URL syntax.
    if (!path.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
