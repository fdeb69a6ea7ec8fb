#include "WxPageFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "NSLanguageText.h"
#include "WxPictures.h"
#include "results/NSSalvaneCategoryPage.h"

WxPageFrame::WxPageFrame(const NSSalvaneCategoryPage& page, QWidget* parent) : QStackedWidget(parent), Page(page)
{
    pContent = new QWidget(this);
    auto* layout = new QVBoxLayout(pContent);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    pAccountImage = new QLabel(pContent);
    pAccountImage->setFixedSize(30, 30);
    pAccountImage->setScaledContents(true);
    pAccountBox = new QComboBox(pContent);
    pAccountBox->setMinimumWidth(180);
    pAccountBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pBox = new QCheckBox(NSLanguageText::UiText("AllSelectBt"), pContent);
    pSearch = new QLineEdit(pContent);
    pSearch->setPlaceholderText(NSLanguageText::UiText("WXAddressBookSearchTitle"));
    pSearch->setClearButtonEnabled(true);
    pSearch->setMinimumWidth(160);
    bar->addWidget(pAccountImage);
    bar->addWidget(pAccountBox);
    bar->addSpacing(12);
    bar->addWidget(pBox);
    bar->addStretch(1);
    bar->addWidget(pSearch);
    layout->addLayout(bar);

    pLists = new QHBoxLayout;
    layout->addLayout(pLists, 1);

    pStatus = new QLabel(this);
    pStatus->setAlignment(Qt::AlignCenter);
    pStatus->setWordWrap(true);
    addWidget(pContent);
    addWidget(pStatus);
}

void WxPageFrame::Follow(const QString& nameSearch)
{
    const QString status = Page.StatusText();
    pStatus->setText(status);
    setCurrentIndex(status.isEmpty() ? 0 : 1);
    pBox->setChecked(Page.AllSelectButtonState());
    if (nameSearch != pSearch->text()) {
        const QSignalBlocker block(pSearch);
        pSearch->setText(nameSearch);
    }
}

void WxPageFrame::FillAccounts(const QStringList& names, int current, const QString& avatarAddress)
{
    {
        const QSignalBlocker block(pAccountBox);
        pAccountBox->clear();
        pAccountBox->addItems(names);
    }
    ShowAccount(current, avatarAddress);
}

void WxPageFrame::ShowAccount(int current, const QString& avatarAddress)
{
    {
        const QSignalBlocker block(pAccountBox);
        pAccountBox->setCurrentIndex(current);
    }
    pAccountImage->setVisible(current >= 0);
    pAccountImage->setPixmap(WxAvatarPixmap(avatarAddress, QSize(30, 30)));
}
