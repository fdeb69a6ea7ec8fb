// The bar both WeChat pages share (the account chooser with the account's avatar, the select-all
// box, the page's own name search field, the status text in place of everything): run on each page,
// the bar tells the page what the person does and follows what the page shows.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "NSLanguageText.h"
#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXChatRecordView.h"
#include "WidgetTestApp.h"
#include "WxPageFrame.h"
#include "wechat/CWxSMS.h"
#include "WxViewsTestSupport.h"

namespace {

using namespace wxviews;

// Two own accounts: "Me", and one without a name that the chooser lists by its WeChat ID.
QList<NSWXChatRecordData> TwoChatAccounts()
{
    NSWXChatRecordData me;
    me.Id = 1;
    me.Account = QStringLiteral("Me");
    me.sWxID = QStringLiteral("wxid_me");
    me.addWXChatFriendObj(Conversation("Me", "wxid_sam", "Sam", {Message(WXMSG_TEXT, "hello", 100)}),
                          QStringLiteral("wxid_sam"));
    me.addWXChatFriendObj(Conversation("Me", "wxid_ann", "Ann", {Message(WXMSG_TEXT, "hi", 50)}),
                          QStringLiteral("wxid_ann"));
    NSWXChatRecordData work;
    work.Id = 2;
    work.sWxID = QStringLiteral("wxid_work");
    work.addWXChatFriendObj(Conversation("", "wxid_x", "Xavier", {Message(WXMSG_TEXT, "bye", 5)}),
                            QStringLiteral("wxid_x"));
    return {me, work};
}

struct PageCase {
    const char* Name;
    std::function<std::unique_ptr<WxCategoryPage>()> Make;
    std::function<SalvaneDelivery()> Delivery;
    QStringList Accounts;  // the chooser's entries
    QString NameSearch;    // a name search that finds something on the first account
};

TEST(WxPageFrame, TheBarWorksEitherPage)
{
    const PageCase cases[] = {
        {"contacts",
         [] { return std::make_unique<NSSalvaneWXAddressBookView>(); },
         [] { return SalvaneDelivery(std::optional<NSWXAddressBook>(TwoAccounts())); },
         {"Alice", "Alice"},
         "bo"},
        {"chats",
         [] { return std::make_unique<NSSalvaneWXChatRecordView>(); },
         [] { return SalvaneDelivery(TwoChatAccounts()); },
         {"Me", "wxid_work"},
         "sa"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<WxCategoryPage> page = c.Make();
        page->StartUpdateUI();
        std::unique_ptr<QWidget> view(page->CreateView(nullptr));
        auto* widget = dynamic_cast<WxPageWidget*>(view.get());
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->StatusLabel()->text(), NSLanguageText::TitleText("ScanLoading"));
        EXPECT_TRUE(widget->StatusLabel()->isVisibleTo(widget));
        EXPECT_EQ(widget->AccountBox()->count(), 0);

        page->AddSalvaneFile(c.Delivery());
        EXPECT_FALSE(widget->StatusLabel()->isVisibleTo(widget));
        QStringList entries;
        for (int i = 0; i < widget->AccountBox()->count(); ++i) entries << widget->AccountBox()->itemText(i);
        EXPECT_EQ(entries, c.Accounts);
        EXPECT_EQ(widget->AccountBox()->currentIndex(), 0);

        // The chooser shows another account, and the box and the field act on the one on show.
        widget->AccountBox()->setCurrentIndex(1);
        emit widget->AccountBox()->activated(1);
        EXPECT_EQ(page->CurrentAccount(), 1);
        emit widget->AccountBox()->activated(0);
        EXPECT_EQ(page->CurrentAccount(), 0);
        EXPECT_EQ(widget->AccountBox()->currentIndex(), 0);

        widget->AllSelectBox()->click();
        EXPECT_TRUE(page->AllSelectButtonState());
        EXPECT_TRUE(widget->AllSelectBox()->isChecked());
        EXPECT_TRUE(page->isSelectData());
        page->ClearSelect();  // the results page's box: the page's box follows
        EXPECT_FALSE(widget->AllSelectBox()->isChecked());
        EXPECT_FALSE(page->isSelectData());

        widget->SearchField()->setText(c.NameSearch);
        EXPECT_EQ(page->NameSearchText(), c.NameSearch);
        EXPECT_TRUE(page->IsSearching());
        page->SearchKeyFGP(QString());  // the page ends the search: the field follows
        EXPECT_EQ(widget->SearchField()->text(), QString());
        EXPECT_FALSE(page->IsSearching());

        page->ClearData();
        EXPECT_EQ(widget->AccountBox()->count(), 0);
        EXPECT_EQ(page->CurrentAccount(), -1);
    }
}

}  // namespace
