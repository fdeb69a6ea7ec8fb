/*
 * Builds a table widget around a record page and keeps it in step with that page. Box clicks and
 * moves of the current row go out to the page; its LookChanged signal comes back into Follow,
 * which reads the status text and the box state afresh. The page is held by reference, so it has
 * to outlive the widget's use of it.
 */
#include "SalvaneTablePageView.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "SalvaneRecordPage.h"
#include "app/BDTableRowView.h"
#include "app/NSLanguageText.h"

SalvaneTablePageView::SalvaneTablePageView(SalvaneListPage& page, QAbstractItemModel* model, QWidget* parent)
    : QWidget(parent), Page(page)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    pNotice = new QLabel(this);
    pNotice->setWordWrap(true);
    pNotice->hide();
    layout->addWidget(pNotice);

    pBox = new QCheckBox(NSLanguageText::UiText("AllSelectBt"), this);
    layout->addWidget(pBox);

    pStack = new QStackedWidget(this);
    pContent = new QWidget(pStack);
    pContentLayout = new QHBoxLayout(pContent);
    pContentLayout->setContentsMargins(0, 0, 0, 0);
    pTable = new QTableView(pContent);
    pTable->setModel(model);
    pTable->setItemDelegate(new BDTableRowView(pTable));
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    pTable->verticalHeader()->hide();
    pTable->verticalHeader()->setDefaultSectionSize(pTable->fontMetrics().height() + 8);
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pTable->setWordWrap(false);
    pTable->setTextElideMode(Qt::ElideRight);
    pContentLayout->addWidget(pTable, 1);
    pStatus = new QLabel(pStack);
    pStatus->setAlignment(Qt::AlignCenter);
    pStatus->setWordWrap(true);
    pStack->addWidget(pContent);
    pStack->addWidget(pStatus);
    layout->addWidget(pStack, 1);

    // clicked reports only the person's action, not setChecked, so Follow can set the box without
    // calling back into the page.
    connect(pBox, &QCheckBox::clicked, this, [this](bool on) { Page.AllSelectButtonEvent(on); });
    // This has to come after setModel, which installs the selection model connected here. The
    // current row also moves with the arrow keys, so the page hears of those moves too.
    connect(pTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { Page.SelectShowInfo(current.isValid() ? current.row() : -1); });
    connect(&Page, &NSSalvaneCategoryPage::LookChanged, this, &SalvaneTablePageView::Follow);
    // The signal only tells of later changes; this call picks up the state the page is already in.
    Follow();
}

void SalvaneTablePageView::SetNotice(const QString& text)
{
    pNotice->setText(text);
    pNotice->setVisible(!text.isEmpty());
}

void SalvaneTablePageView::SetBoxText(const QString& text) { pBox->setText(text); }

void SalvaneTablePageView::SetSidePane(QWidget* pane, int stretch)
{
    pane->setParent(pContent);
    pContentLayout->addWidget(pane, stretch);
}

void SalvaneTablePageView::SetColumnWidths(std::initializer_list<int> widths)
{
    int column = 0;
    for (int w : widths) {
        // A skipped width still uses up its column: {0, 120} leaves column 0 alone and sets column
        // 1 to 120.
        if (w > 0) pTable->horizontalHeader()->resizeSection(column, w);
        ++column;
    }
}

void SalvaneTablePageView::StretchColumn(int column)
{
    QHeaderView* header = pTable->horizontalHeader();
    // Left on, the last section would go on stretching beside the chosen column and share the free
    // room with it.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(column, QHeaderView::Stretch);
}

void SalvaneTablePageView::FitColumn(int column, const QStringList& samples)
{
    // Cell and header padding, and the box of the first column.
    constexpr int kPadding = 20;
    constexpr int kBox = 24;
    int width = 0;
    const QFontMetrics cells = pTable->fontMetrics();
    for (const QString& s : samples) width = std::max(width, cells.horizontalAdvance(s));
    QHeaderView* header = pTable->horizontalHeader();
    // The title is measured in bold so that it still fits when the header draws it that way.
    QFont bold = header->font();
    bold.setBold(true);
    const QString title = pTable->model()->headerData(column, Qt::Horizontal).toString();
    width = std::max(width, QFontMetrics(bold).horizontalAdvance(title));
    // resizeSection has no lasting effect on a stretched section, so the column goes back to
    // Interactive first.
    header->setSectionResizeMode(column, QHeaderView::Interactive);
    // With a widest text of 90 pixels, column 0 becomes 90 + 20 + 24 = 134 wide and any other
    // column 110.
    header->resizeSection(column, width + kPadding + (column == 0 ? kBox : 0));
}

void SalvaneTablePageView::Follow()
{
    // An empty status text means the table can be shown; otherwise the text takes its place and
    // the box is disabled.
    const QString status = Page.StatusText();
    pStatus->setText(status);
    pStack->setCurrentWidget(status.isEmpty() ? pContent : static_cast<QWidget*>(pStatus));
    pBox->setChecked(Page.AllSelectButtonState());
    pBox->setEnabled(status.isEmpty());
}
