#pragma once
// What the scan engine knows of a category parser: it makes one per run of the category, runs
// Parse once and deletes it through this base.

class CScanParser {
public:
    virtual ~CScanParser() = default;
    virtual bool Parse() = 0;
};
