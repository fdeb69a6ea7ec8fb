#pragma once
// What the scan engine knows of a category parser: it makes one per run of the category, runs
// Parse once, logs and counts its report, and deletes it through this base.

#include <string>

// How one run of a parser went. True (everything ran) or false as a whole, and for the log what
// ran and why something did not:
//   - refused: nothing was read (no manifest, the database or the account is not in the backup);
//   - carved only: the live rows could not be read by SQL, the carving ran all the same;
//   - read live, not carved: the live rows were read, the carving of the pages could not run.
struct SParseReport {
    bool Refused = false;  // nothing was read
    bool LiveRead = true;  // the live rows were read by SQL
    bool Carved = true;    // the carving of the raw pages ran
    std::string Why;       // what failed; "" when everything ran

    // A default report: everything ran.
    static SParseReport Refuse(std::string why);
    // The report of a run from its two parts and the reasons each one failed with (a failed part
    // without a reason of its own reads "the live read failed" / "the carving could not run").
    static SParseReport Of(bool liveRead, const std::string& liveWhy, bool carved, const std::string& carveWhy);

    explicit operator bool() const { return !Refused && LiveRead && Carved; }
    // One line for the log: "read live", "refused: ...", "carved only: ...", "read live, not carved: ...".
    std::string Describe() const;
};

class CScanParser {
public:
    virtual ~CScanParser() = default;
    virtual SParseReport Parse() = 0;
};
