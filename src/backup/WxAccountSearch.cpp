#include "CMbdbFileParser.h"

// Placeholder until the account search is written: no account is found.
CRecordList<SWxAccount>* CMbdbFileParser::SearchWXAccount() { return &WxAccounts; }
