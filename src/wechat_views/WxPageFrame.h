#pragma once
// The frame both WeChat pages share: while the page has a status text ("ScanLoading",
// "ScanNotData") it stands in place of everything; otherwise a bar (the account's avatar, the
// account chooser, the page's select-all box, its own name search field) sits over the page's own
// lists, which the page's widget adds to ListsLayout(). The widget connects the bar's controls to
// its page and calls Follow, FillAccounts and ShowAccount when the page changes.

#include <QStackedWidget>
#include <QStringList>

class NSSalvaneCategoryPage;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class WxPageFrame : public QStackedWidget {
    Q_OBJECT

public:
    WxPageFrame(const NSSalvaneCategoryPage& page, QWidget* parent);

    // Where the page's lists go (side by side), below the bar.
    QBoxLayout* ListsLayout() const { return pLists; }
    QWidget* Content() const { return pContent; }

    QLabel* AccountImage() const { return pAccountImage; }
    QComboBox* AccountBox() const { return pAccountBox; }
    QCheckBox* AllSelectBox() const { return pBox; }
    QLineEdit* SearchField() const { return pSearch; }
    QLabel* StatusLabel() const { return pStatus; }

    // The status text or the content, the box's tick and the page's own search text.
    void Follow(const QString& nameSearch);
    // The chooser's entries, the account on show (-1: none) and its avatar address.
    void FillAccounts(const QStringList& names, int current, const QString& avatarAddress);
    // The account on show, without telling the page again.
    void ShowAccount(int current, const QString& avatarAddress);

private:
    const NSSalvaneCategoryPage& Page;
    QWidget* pContent = nullptr;
    QBoxLayout* pLists = nullptr;
    QLabel* pStatus = nullptr;
    QLabel* pAccountImage = nullptr;
    QComboBox* pAccountBox = nullptr;
    QLineEdit* pSearch = nullptr;
    QCheckBox* pBox = nullptr;
};
