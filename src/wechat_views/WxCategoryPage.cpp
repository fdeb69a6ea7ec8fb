/*
 * Changes the state both pages share and announces it; fields are set before the signals go out,
 * so listeners read the new values.
 */
#include "WxCategoryPage.h"

#include "app/NSLanguageText.h"

void WxCategoryPage::StartUpdateUI()
{
    ClearData();
    Key.clear();
    NameKey.clear();
    isSearchKey = false;
    ShowDeleteFile = false;
    // Set after ClearData, because ForgetLoad, the shared part of that clearing, empties the
    // status.
    Status = NSLanguageText::TitleText("ScanLoading");
    emit LookChanged();
}

void WxCategoryPage::ForgetLoad(bool filtersToo)
{
    Ticks.Reset(0);
    AllSelectNum = 0;
    nAccount = -1;
    NameKey.clear();
    Status.clear();
    if (filtersToo) {
        ShowDeleteFile = false;
        isSearchKey = false;
        Key.clear();
    }
}

void WxCategoryPage::ClearSelect()
{
    Ticks.Clear();
    emit TicksChanged();
    emit LookChanged();
}

void WxCategoryPage::ReportSelection()
{
    emit TicksChanged();
    emit LookChanged();
    if (delegate()) delegate()->ViewisAllSelect(Category(), Ticks.AllTicked());
}
