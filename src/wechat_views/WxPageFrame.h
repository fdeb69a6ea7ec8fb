#pragma once
// The frame both WeChat pages share: while the page has a status text ("ScanLoading",
// "ScanNotData") it stands in place of everything; otherwise a bar (the account's avatar, the
// account chooser, the page's select-all box, its own name search field) sits over the page's own
// lists, which the page's widget adds to ListsLayout(). The frame works the bar for its page: the
// chooser, the box and the field tell the page; the page's look, its accounts and the account's
// avatar show in the bar as they change. The page's widget calls ShowAccount when another account
// came on show.
//
// WxPageWidget is the base of both pages' widgets: the frame with its margin, and the bar's
// controls for tests and the application.

#include <QStackedWidget>
#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class WxCategoryPage;

class WxPageFrame : public QStackedWidget {
    Q_OBJECT

public:
    WxPageFrame(WxCategoryPage& page, QWidget* parent);

    // Where the page's lists go (side by side), below the bar.
    QBoxLayout* ListsLayout() const { return pLists; }
    QWidget* Content() const { return pContent; }

    QLabel* AccountImage() const { return pAccountImage; }
    QComboBox* AccountBox() const { return pAccountBox; }
    QCheckBox* AllSelectBox() const { return pBox; }
    QLineEdit* SearchField() const { return pSearch; }
    QLabel* StatusLabel() const { return pStatus; }

    // The account on show and its avatar, without telling the page again.
    void ShowAccount();

private:
    // The status text or the content, the box's tick and the page's own search text.
    void Follow();
    // The chooser's entries and the account on show.
    void FillAccounts();

    WxCategoryPage& Page;
    QWidget* pContent = nullptr;
    QBoxLayout* pLists = nullptr;
    QLabel* pStatus = nullptr;
    QLabel* pAccountImage = nullptr;
    QComboBox* pAccountBox = nullptr;
    QLineEdit* pSearch = nullptr;
    QCheckBox* pBox = nullptr;
};

class WxPageWidget : public QWidget {
    Q_OBJECT

public:
    QComboBox* AccountBox() const { return pFrame->AccountBox(); }
    QLineEdit* SearchField() const { return pFrame->SearchField(); }
    QCheckBox* AllSelectBox() const { return pFrame->AllSelectBox(); }
    QLabel* StatusLabel() const { return pFrame->StatusLabel(); }

protected:
    WxPageWidget(WxCategoryPage& page, QWidget* parent);

    WxPageFrame* Frame() const { return pFrame; }

private:
    WxPageFrame* pFrame = nullptr;
};
