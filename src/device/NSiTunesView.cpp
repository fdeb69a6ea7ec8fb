#include "NSiTunesView.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "AppLook.h"
#include "BDTableRowView.h"
#include "Configuration.h"
#include "DevicePageLook.h"
#include "NSLanguageText.h"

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
    iTunesTable->horizontalHeader()->setSectionResizeMode(LocalBackUpTableModel::State, QHeaderView::Fixed);
    iTunesTable->horizontalHeader()->resizeSection(LocalBackUpTableModel::State, 140);
    iTunesTable->horizontalHeader()->setHighlightSections(false);
    iTunesTable->setStyleSheet(QStringLiteral(
        "QTableView { border: 1px solid rgb(222,222,222); background: white;"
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
    connect(&Logic.Model(), &QAbstractItemModel::modelReset, this, &NSiTunesView::MakeRowButtons);
    connect(&Logic, &LocalBackUpLogic::changed, this, &NSiTunesView::Render);

    Box.InitData(this);
    Box.setDelegate(this);
    Logic.LoadData();
    Render();
}

NSiTunesView::~NSiTunesView()
{
    Box.setDelegate(nullptr);
}

void NSiTunesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Logic.tab() == LocalBackUpLogic::List) Logic.LoadData();
}

void NSiTunesView::MakeRowButtons()
{
    for (int row = 0; row < Logic.Model().Count(); ++row) {
        auto* holder = new QWidget;
        auto* holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(NSLanguageText::UiText("iTunesSelectBt"), holder);
        button->setFixedSize(96, 30);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { color: white; background: rgb(62,152,222); border: none; border-radius: 15px; }"
            "QPushButton:pressed { background: rgb(40,120,190); }"));
        holderLayout->addWidget(button, 0, Qt::AlignCenter);
        connect(button, &QPushButton::clicked, this, [this, row] { SelectRow(row); });
        iTunesTable->setIndexWidget(Logic.Model().index(row, LocalBackUpTableModel::State), holder);
    }
}

void NSiTunesView::SelectRow(int row)
{
    const DeviceInfoPtr backup = Logic.Model().BackUpAt(row);
    if (!backup) return;
    pNSSelectSalvaneFileTypeView->SetDeviceInfo(backup->getDeviceName());
    pNSSelectSalvaneFileTypeView->SetBackButtonVisible(true);
    Logic.SelectDeviceInfo(backup);
}

void NSiTunesView::PreviewBtEvent()
{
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
    if (!Logic.ChooseFolder(folder)) {
        Box.MessageBoxInfo(NSLanguageText::TitleText("NotBackUpFile"), NSLanguageText::TitleText("ok"));
        return;
    }
    const DeviceInfoPtr backup = Logic.SelectedBackUp();
    pNSSelectSalvaneFileTypeView->SetDeviceInfo(backup->getDeviceName());
    pNSSelectSalvaneFileTypeView->SetBackButtonVisible(true);
}

void NSiTunesView::BackUpStartEvent(const CategorySelection& selection)
{
    Logic.BackUpStartEvent(selection);
}

void NSiTunesView::BackBtEvent()
{
    Logic.InitData();
}

void NSiTunesView::Render()
{
    TabView->setCurrentIndex(Logic.tab());
}
