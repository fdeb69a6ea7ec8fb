/*
 * Shows a list of backups and the category panel as two pages of a stack, with Logic deciding
 * which one is current. A row button or the folder chooser hands a backup to Logic, which checks
 * it; a problem becomes a message, otherwise the panel is filled for that backup. The page turns
 * when Logic emits changed and Render runs. The panel's start and back events go straight to
 * Logic. Row buttons are not part of the model, so they are built again after each model reset.
 */
#include "NSiTunesView.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "DevicePageLook.h"
#include "app/AppLook.h"
#include "app/BDTableRowView.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"

namespace {
const int kSelectButtonWidth = 96;
// Has to hold a row's mark and button: less the margins of 8 and 16, the gap of 10 and the
// button's 96, 100 remain for the mark.
const int kStateColumnWidth = 230;
}  // namespace

void PostBackUpProblem(NSMessageBox& box, const BackUpFolderCheck& check)
{
    // The encrypted case is decided by the message, before the problem is looked at. Anything else
    // but NoBackUp is shown as an error, BackUpProblem::None included, so callers test for None
    // first.
    const LocalBackUpMessage message = MessageOfBackUpProblem(check);
    if (message.Encrypted) {
        box.EncryptedInfo(message.Text);
    } else if (check.Problem == BackUpProblem::NoBackUp) {
        box.MessageBoxInfo(message.Text, NSLanguageText::TitleText("ok"));
    } else {
        box.MessageBoxError(message.Text, NSLanguageText::TitleText("ok"));
    }
}

NSiTunesView::NSiTunesView(const QString& root, std::function<bool()> scanRunning, QWidget* parent)
    : QWidget(parent), Logic(root)
{
    const qint64 edition = Configuration::shareInstance()->getLanguage();
    TabView = new QStackedWidget(this);

    // ---- the list ----
    auto* list = new QWidget(TabView);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(40, 24, 40, 24);
    listLayout->setSpacing(8);
    InstructionsTitle = new QLabel(NSLanguageText::TitleText("iTunesTitle"), list);
    InstructionsTitle->setFont(AppFont(edition, 20, true));
    Instructions2Title = new QLabel(NSLanguageText::TitleText("iTunes1Title"), list);
    Instructions2Title->setWordWrap(true);
    Instructions2Title->setStyleSheet(devicepage::SecondaryTextStyle());
    listLayout->addWidget(InstructionsTitle);
    listLayout->addWidget(Instructions2Title);
    listLayout->addSpacing(6);

    iTunesTable = new QTableView(list);
    iTunesTable->setModel(&Logic.Model());
    // The view does not take ownership of its delegate; the parent frees it.
    iTunesTable->setItemDelegate(new BDTableRowView(iTunesTable));
    iTunesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    iTunesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    iTunesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    iTunesTable->setShowGrid(false);
    iTunesTable->setAlternatingRowColors(true);
    iTunesTable->setWordWrap(false);
    iTunesTable->verticalHeader()->hide();
    iTunesTable->verticalHeader()->setDefaultSectionSize(46);
    iTunesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The column exists only once the model is set, and the call for all columns would overwrite
    // this one, so both have to come earlier.
    iTunesTable->horizontalHeader()->setSectionResizeMode(LocalBackUpTableModel::State, QHeaderView::Fixed);
    iTunesTable->horizontalHeader()->resizeSection(LocalBackUpTableModel::State, kStateColumnWidth);
    iTunesTable->horizontalHeader()->setHighlightSections(false);
    iTunesTable->setStyleSheet(QStringLiteral("QTableView { border: 1px solid rgb(222,222,222); background: white;"
                                              " alternate-background-color: rgb(248,249,250); }"
                                              "QHeaderView::section { background: rgb(244,245,246); border: none;"
                                              " border-bottom: 1px solid rgb(222,222,222); padding: 8px; }"));
    listLayout->addWidget(iTunesTable, 1);

    auto* chooseRow = new QHBoxLayout;
    Instructions3Title = new QLabel(NSLanguageText::TitleText("iTunes2Title"), list);
    Instructions3Title->setWordWrap(true);
    Instructions3Title->setStyleSheet(devicepage::SecondaryTextStyle());
    PreviewBt = new QPushButton(NSLanguageText::UiText("iTunesOpenBt"), list);
    PreviewBt->setStyleSheet(devicepage::PrimaryButtonStyle());
    PreviewBt->setCursor(Qt::PointingHandCursor);
    chooseRow->addWidget(Instructions3Title, 1);
    chooseRow->addSpacing(16);
    chooseRow->addWidget(PreviewBt);
    listLayout->addSpacing(6);
    listLayout->addLayout(chooseRow);
    TabView->addWidget(list);

    // ---- the selection ----
    pNSSelectSalvaneFileTypeView = new NSSelectSalvaneFileTypeView(std::move(scanRunning), TabView);
    pNSSelectSalvaneFileTypeView->setDelegate(this);
    TabView->addWidget(pNSSelectSalvaneFileTypeView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TabView);

    connect(PreviewBt, &QPushButton::clicked, this, &NSiTunesView::PreviewBtEvent);
    // On a reset the table drops its index widgets. Its own connection dates from setModel and so
    // runs before this one; in the reverse order the new buttons would be dropped at once.
    connect(&Logic.Model(), &QAbstractItemModel::modelReset, this, &NSiTunesView::MakeRowButtons);
    connect(&Logic.Model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                for (int row = from.row(); row <= to.row(); ++row) ShowEncryptedMark(row);
            });
    connect(&Logic, &LocalBackUpLogic::changed, this, &NSiTunesView::Render);

    Box.InitData(this);
    Box.setDelegate(this);
    // Comes after the connections, so that a model reset during this first load already builds the
    // row buttons.
    Logic.LoadData();
    Render();
}

NSiTunesView::~NSiTunesView() { Box.setDelegate(nullptr); }

void NSiTunesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events also arrive when a minimized window is restored. The list is read again only
    // while it is the current page, so a backup already chosen is left alone.
    if (Logic.tab() == LocalBackUpLogic::List) Logic.LoadData();
}

void NSiTunesView::MakeRowButtons()
{
    LocalBackUpTableModel& rows = Logic.Model();
    for (int row = 0; row < rows.Count(); ++row) {
        // Made without a parent: setIndexWidget below hands it to the table, which deletes it when
        // it is replaced or the model is reset.
        auto* holder = new QWidget;
        auto* holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(8, 0, 16, 0);
        holderLayout->setSpacing(10);
        // The mark of an encrypted backup stands before the button; every button keeps its place.
        const QModelIndex state = rows.index(row, LocalBackUpTableModel::State);
        auto* mark = new QLabel(holder);
        mark->setObjectName(QStringLiteral("EncryptedMark"));
        mark->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mark->setStyleSheet(QStringLiteral("color: rgb(181,81,0); font-weight: bold;"));
        holderLayout->addWidget(mark, 1);
        auto* button = new QPushButton(NSLanguageText::UiText("iTunesSelectBt"), holder);
        button->setFixedSize(kSelectButtonWidth, 30);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 15px; }"
                           "QPushButton:pressed { background: %2; }")
                .arg(AppColor::ActionBlue().name(), AppColor::ActionBluePressed().name()));
        holderLayout->addWidget(button, 0, Qt::AlignVCenter);
        // The row number is fixed at this moment. It stays right only as long as rows change place
        // through a model reset, which makes new buttons.
        connect(button, &QPushButton::clicked, this, [this, row] { SelectRow(row); });
        iTunesTable->setIndexWidget(state, holder);
        // Must follow setIndexWidget, because the mark is looked up through the table.
        ShowEncryptedMark(row);
    }
}

void NSiTunesView::ShowEncryptedMark(int row)
{
    const QModelIndex state = Logic.Model().index(row, LocalBackUpTableModel::State);
    QWidget* holder = iTunesTable->indexWidget(state);
    // Found by the object name given in MakeRowButtons, so both strings must agree. A row without
    // a holder yet is skipped.
    auto* mark = holder ? holder->findChild<QLabel*>(QStringLiteral("EncryptedMark")) : nullptr;
    if (!mark) return;
    mark->setText(Logic.Model().data(state, LocalBackUpTableModel::EncryptedMarkRole).toString());
    mark->setToolTip(Logic.Model().data(state, Qt::ToolTipRole).toString());
}

void NSiTunesView::SelectRow(int row)
{
    const DeviceInfoPtr backup = Logic.Model().BackUpAt(row);
    if (!backup) return;
    const BackUpFolderCheck check = Logic.SelectDeviceInfo(backup);
    if (check.Problem != BackUpProblem::None) {
        PostBackUpProblem(Box, check);
        return;
    }
    ShowSelection();
}

void NSiTunesView::ShowSelection()
{
    const DeviceInfoPtr backup = Logic.SelectedBackUp();
    if (!backup) return;
    // SetDeviceInfo hides the back button, so the order of these two calls matters.
    pNSSelectSalvaneFileTypeView->SetDeviceInfo(backup->getDeviceName());
    pNSSelectSalvaneFileTypeView->SetBackButtonVisible(true);
}

void NSiTunesView::PreviewBtEvent()
{
    // open() returns at once, so the dialog has to outlive this function; it deletes itself on
    // closing. A cancelled dialog emits no fileSelected, and ChosenFolder is then not called.
    auto* dialog = new QFileDialog(window(), NSLanguageText::UiText("iTunesOpenBt"), Logic.Root());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &NSiTunesView::ChosenFolder);
    dialog->open();
}

void NSiTunesView::ChosenFolder(const QString& folder)
{
    if (folder.isEmpty()) return;
    const BackUpFolderCheck check = Logic.ChooseFolder(folder);
    if (check.Problem != BackUpProblem::None) {
        PostBackUpProblem(Box, check);
        return;
    }
    ShowSelection();
}

void NSiTunesView::BackUpStartEvent(const CategorySelection& selection) { Logic.BackUpStartEvent(selection); }

void NSiTunesView::BackBtEvent() { Logic.InitData(); }

// The tab value is used directly as the page index, so the list must stay the first page added and
// the panel the second.
void NSiTunesView::Render() { TabView->setCurrentIndex(Logic.tab()); }
