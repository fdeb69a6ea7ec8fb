/*
 * Joins a page object to its bar of controls in both directions. What the person does in the
 * chooser, box or field goes straight to the page, and the page's signals come back through Follow
 * and FillAccounts, which read its state afresh and write it into the controls. Those writes must
 * not count as input again, so they use signals that fire for the person only, or block signals
 * while writing.
 */
#include "WxPageFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "WxCategoryPage.h"
#include "WxPictures.h"
#include "app/NSLanguageText.h"
#include "app/NetImageFetcher.h"

WxPageFrame::WxPageFrame(WxCategoryPage& page, QWidget* parent) : QStackedWidget(parent), Page(page)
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
    // The order of these two calls fixes the indexes Follow switches between: 0 for the content, 1
    // for the status.
    addWidget(pContent);
    addWidget(pStatus);

    // activated and clicked fire only when the person acts, so setCurrentIndex and setChecked
    // elsewhere in this class don't report back to the page. textChanged also fires for setText,
    // which is why Follow blocks it.
    connect(pAccountBox, &QComboBox::activated, this, [this](int index) { Page.SelectAccountEvent(index); });
    connect(pSearch, &QLineEdit::textChanged, this, [this](const QString& text) { Page.SearchKeyFGP(text); });
    connect(pBox, &QCheckBox::clicked, this, [this](bool on) { Page.AllSelectButtonEvent(on); });
    connect(&Page, &WxCategoryPage::AccountsReset, this, &WxPageFrame::FillAccounts);
    connect(&Page, &NSSalvaneCategoryPage::LookChanged, this, &WxPageFrame::Follow);
    // The fetcher is shared by the whole application, so pictures for other addresses arrive here
    // too; only the current account's one redraws the avatar.
    connect(NetImageFetcher::shareInstance(), &NetImageFetcher::ImageReady, this, [this](const QString& address) {
        if (Page.CurrentAccount() >= 0 && address == Page.AccountHeadImageUrl()) ShowAccount();
    });
    // The signals tell only of later changes, so the state the page already has is read once here.
    FillAccounts();
    Follow();
}

void WxPageFrame::Follow()
{
    const QString status = Page.StatusText();
    pStatus->setText(status);
    setCurrentIndex(status.isEmpty() ? 0 : 1);
    pBox->setChecked(Page.AllSelectButtonState());
    const QString nameSearch = Page.NameSearchText();
    // Writing only a differing text leaves the cursor and selection alone while the person types.
    if (nameSearch != pSearch->text()) {
        const QSignalBlocker block(pSearch);
        pSearch->setText(nameSearch);
    }
}

void WxPageFrame::FillAccounts()
{
    {
        // Clearing and refilling move the current index by themselves. ShowAccount then sets it to
        // the page's account.
        const QSignalBlocker block(pAccountBox);
        pAccountBox->clear();
        pAccountBox->addItems(Page.AccountNames());
    }
    ShowAccount();
}

void WxPageFrame::ShowAccount()
{
    const int current = Page.CurrentAccount();
    {
        const QSignalBlocker block(pAccountBox);
        pAccountBox->setCurrentIndex(current);
    }
    // Without an account the index is negative: the chooser shows no entry and the avatar is
    // hidden.
    pAccountImage->setVisible(current >= 0);
    pAccountImage->setPixmap(WxAvatarPixmap(Page.AccountHeadImageUrl(), QSize(30, 30)));
}

WxPageWidget::WxPageWidget(WxCategoryPage& page, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    pFrame = new WxPageFrame(page, this);
    outer->addWidget(pFrame);
}
