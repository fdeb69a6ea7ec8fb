/*
 * Keeps one on/off flag per category and lets only offered ones be switched on, so a start needs
 * just one flag that is on and no running scan.
 */
#include "SelectSalvaneFileType.h"

#include <utility>

bool SelectSalvaneFileType::IsOffered(qint64 edition, int category) { return salvane::IsOffered(edition, category); }

SelectSalvaneFileType::SelectSalvaneFileType(std::function<bool()> scanRunning) : ScanRunning(std::move(scanRunning)) {}

void SelectSalvaneFileType::SetDeviceInfo(const QString& deviceName, qint64 edition)
{
    Name = deviceName;
    Edition = edition;
    // Needs the new Edition set above, since Offered reads it; categories the new edition lacks
    // are switched off here.
    AllSelect(true);
    bStarted = false;
    bBackVisible = false;
}

void SelectSalvaneFileType::SetCategory(int category, bool on)
{
    if (!Offered(category)) return;
    Types[size_t(category)] = on;
}

void SelectSalvaneFileType::AllSelect(bool on)
{
    for (int c = 0; c < kCategories; ++c) Types[size_t(c)] = on && Offered(c);
}

bool SelectSalvaneFileType::AllSelected() const
{
    for (int c = 0; c < kCategories; ++c)
        if (Offered(c) && !Types[size_t(c)]) return false;
    return true;
}

bool SelectSalvaneFileType::Category(int category) const
{
    return category >= 0 && category < kCategories && Types[size_t(category)];
}

SelectSalvaneFileType::StartAnswer SelectSalvaneFileType::CanStart() const
{
    // A running scan is reported first, even when nothing is chosen.
    if (ScanRunning && ScanRunning()) return StartAnswer::ScanStillStopping;
    bool any = false;
    for (bool on : Types) any = any || on;
    return any ? StartAnswer::Started : StartAnswer::NothingChosen;
}

SelectSalvaneFileType::StartAnswer SelectSalvaneFileType::Start()
{
    const StartAnswer answer = CanStart();
    // Only SetDeviceInfo clears this. CanStart does not look at it, so a second Start can answer
    // Started again.
    if (answer == StartAnswer::Started) bStarted = true;
    return answer;
}
