/*
 * Builds the outcome of a parse, refused or run, and words it as one line, keeping a reason for
 * each part that failed.
 */
#include "CScanParser.h"

#include <utility>

SParseReport SParseReport::Refuse(std::string why)
{
    SParseReport r;
    r.Refused = true;
    r.LiveRead = false;
    r.Carved = false;
    r.Why = why.empty() ? "nothing to read" : std::move(why);
    return r;
}

SParseReport SParseReport::Of(bool liveRead, const std::string& liveWhy, bool carved, const std::string& carveWhy)
{
    SParseReport r;
    r.LiveRead = liveRead;
    r.Carved = carved;
    // Must start empty: the "; " below goes in only after a live reason.
    r.Why.clear();
    if (!liveRead) r.Why = liveWhy.empty() ? "the live read failed" : liveWhy;
    if (!carved) {
        if (!r.Why.empty()) r.Why += "; ";
        r.Why += carveWhy.empty() ? "the carving could not run" : carveWhy;
    }
    return r;
}

std::string SParseReport::Describe() const
{
    // Asked first, since a refusal clears both flags too and would otherwise read as "nothing
    // read".
    if (Refused) return "refused: " + Why;
    if (!LiveRead && Carved) return "carved only: " + Why;
    if (!LiveRead) return "nothing read: " + Why;
    if (!Carved) return "read live, not carved: " + Why;
    return "read live";
}
