#include "SalvaneTablePageView.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "NSLanguageText.h"
#include "SalvaneRecordPage.h"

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
    pTable = new QTableView(pStack);
    pTable->setModel(model);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    pTable->verticalHeader()->hide();
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->setWordWrap(false);
    pStatus = new QLabel(pStack);
    pStatus->setAlignment(Qt::AlignCenter);
    pStatus->setWordWrap(true);
    pStack->addWidget(pTable);
    pStack->addWidget(pStatus);
    layout->addWidget(pStack, 1);

    connect(pBox, &QCheckBox::clicked, this, [this](bool on) { Page.AllSelectButtonEvent(on); });
    connect(&Page, &NSSalvaneCategoryPage::LookChanged, this, &SalvaneTablePageView::Follow);
    Follow();
}

void SalvaneTablePageView::SetNotice(const QString& text)
{
    pNotice->setText(text);
    pNotice->setVisible(!text.isEmpty());
}

void SalvaneTablePageView::Follow()
{
    const QString status = Page.StatusText();
    pStatus->setText(status);
    pStack->setCurrentWidget(status.isEmpty() ? static_cast<QWidget*>(pTable) : pStatus);
    pBox->setChecked(Page.AllSelectButtonState());
    pBox->setEnabled(status.isEmpty());
}
