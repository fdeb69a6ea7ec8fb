#pragma once
// A scan engine over a folder that holds WeChat accounts' databases under stored names, with the
// accounts and contacts a test gives, and a compact text form of the conversations a parse makes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../recovery/CarveTestUtil.h"
#include "CScanManager.h"
#include "CWxSMS.h"
#include "MD5.h"
#include "WxChatFixtures.h"

namespace wxtest {

// A manifest that only has to exist (the chat parser asks for one).
class NoManifest : public IFileParser {
public:
    bool GetBackUpFileName(int, const char*, char* out) override
    {
        out[0] = 0;
        return false;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return nullptr; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return nullptr; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return nullptr; }
};

// Progress of the chat category; may stop the engine at a step.
class ChatProgress : public IScanProgress {
public:
    struct SReport {
        int Step, Current, Total, Account;
    };
    std::vector<SReport> Reports;
    CScanManager* StopOn = nullptr;
    int StopAtStep = -1;  // stops at the first report of this step with current > 0
    bool Keep = true;     // false: no report is kept (a scan of millions of pages)

    void OnScanData(const ScanDelivery&) override {}
    void OnProgress(EScanType code, int step, int current, int total, int account) override
    {
        if (code != SCANTYPE_WXCHAT) return;
        if (Keep) Reports.push_back({step, current, total, account});
        if (StopOn && step == StopAtStep && current > 0) StopOn->Stop();
    }
    std::vector<int> Steps() const
    {
        std::vector<int> out;
        for (const SReport& r : Reports)
            if (out.empty() || out.back() != r.Step) out.push_back(r.Step);
        return out;
    }
};

class ChatEnv {
public:
    carvetest::TempDir Dir;
    NoManifest Manifest;
    CRecordList<SWxAccount> Accounts;
    ChatProgress Progress;
    std::unique_ptr<CScanManager> Engine;

    ChatEnv() { Engine = std::make_unique<CScanManager>(SCANTYPE_WXCHAT, Dir.Path.c_str(), 14, &Progress, &Manifest); }

    // A stored name (40 hex digits) for a file of an account.
    static std::string StoredName(const std::string& what, int id)
    {
        return MD5Hex(what + std::to_string(id)).substr(0, 40 - 32) + MD5Hex(what + "/" + std::to_string(id));
    }
    std::string MessageDbPath(int id) const { return Dir.File(StoredName("mm", id)); }
    // The account's "message_<n>.sqlite".
    std::string MoreMessageDbPath(int id, int n) const
    {
        return Dir.File(StoredName("message" + std::to_string(n), id));
    }
    std::string SearchDbPath(int id) const { return Dir.File(StoredName("fts", id)); }

    SWxAccount* AddAccount(int id, const std::string& wxId, const std::string& name, bool withSearch = true)
    {
        auto* a = new SWxAccount();
        a->Id = id;
        a->WxID = wxId;
        a->Account = name;
        a->HeadImageUrl = "http://wx.qlogo.cn/mmhead/" + wxId + "/132";
        a->Root = wxchat::kDocuments + MD5Hex(wxId);
        a->MMDbFile = StoredName("mm", id);
        if (withSearch) a->FtsDbFile = StoredName("fts", id);
        Accounts.AddTail(a);
        Engine->WxAccounts = &Accounts;
        return a;
    }

    // Gives the account "message_1.sqlite" .. "message_<count>.sqlite".
    void AddMessageDbs(SWxAccount* account, int count)
    {
        for (int n = 1; n <= count; ++n)
            account->MessageDbFiles.push_back(StoredName("message" + std::to_string(n), account->Id));
    }

    SWxContact* AddContact(int account, const std::string& userName, const std::string& nick,
                           const std::string& remark = "", int type = WXCONTACT_FRIEND)
    {
        auto* c = new SWxContact();
        c->AccountIndex = account;
        c->UserName = userName;
        c->NickName = nick;
        c->Remark = remark;
        c->Type = type;
        c->HeadImgUrl = "http://wx.qlogo.cn/mmhead/" + userName + "/132";
        Engine->Records<SWxContact>().AddTail(c);
        return c;
    }

    // Runs a chat parser of that account; returns its result.
    bool Parse(int account, std::unique_ptr<CWxSMS>* keep = nullptr, int carveThreads = 0,
               ICarveReporter* listener = nullptr)
    {
        auto parser = std::make_unique<CWxSMS>(Engine->ParserContext(SCANTYPE_WXCHAT, account), *Engine, account);
        parser->SetCarveThreads(carveThreads);
        parser->CarveReporter = listener;
        parser->KeepRows = keep != nullptr;  // a kept parser is looked at: its rows too
        const bool ok = static_cast<bool>(parser->Parse());
        if (keep) *keep = std::move(parser);
        return ok;
    }

    // The partner's name in Describe: nickname, else remark, else "#" user name.
    static std::string PartnerName(const SWxContact* c)
    {
        if (!c) return "?";
        if (!c->NickName.empty()) return c->NickName;
        if (!c->Remark.empty()) return c->Remark;
        return "#" + c->UserName;
    }

    // "Bob|D" for each conversation (D: holds deleted data).
    std::vector<std::string> Conversations() const
    {
        std::vector<std::string> out;
        for (const SWxChatFriend* f = Engine->First<SWxChatFriend>(); f; f = f->Next)
            out.push_back(PartnerName(f->Contact) + (f->Deleted ? "|D" : "|L"));
        return out;
    }

    const SWxChatFriend* Conversation(const std::string& partnerName) const
    {
        for (const SWxChatFriend* f = Engine->First<SWxChatFriend>(); f; f = f->Next)
            if (PartnerName(f->Contact) == partnerName) return f;
        return nullptr;
    }

    // "L<@time text" / "D>@time text": live or deleted, received or sent, time, and the text (the
    // content of a text, else the kind's main field).
    static std::string Describe(const SWxChatSMS& m)
    {
        std::string what;
        switch (m.Type) {
        case WXMSG_TEXT: what = m.Content; break;
        case WXMSG_LINK: what = "link:" + m.Details().UrlTitle; break;
        case WXMSG_RED_PACKET: what = "red packet"; break;
        case WXMSG_PICTURE:
        case WXMSG_VOICE:
        case WXMSG_VIDEO:
        case WXMSG_SHORT_VIDEO: what = m.Details().ResourcesFile; break;
        case WXMSG_CARD: what = "card:" + m.Details().CardUserName; break;
        case WXMSG_LOCATION: what = "location:" + m.Details().LocationLabel; break;
        case WXMSG_CALL: what = "call:" + std::to_string(m.Details().CallSeconds); break;
        case WXMSG_EMOTICON: what = m.Details().EmojiText; break;
        default: what = "type " + std::to_string(m.Type); break;
        }
        return std::string(m.Deleted ? "D" : "L") + (m.FromMe ? ">" : "<") + "@" + std::to_string(m.CreateTime) + " " +
               what;
    }

    std::vector<std::string> Messages(const std::string& partnerName) const
    {
        std::vector<std::string> out;
        if (const SWxChatFriend* f = Conversation(partnerName))
            for (const SWxChatSMS* m = f->Messages.GetHead(); m; m = m->Next) out.push_back(Describe(*m));
        return out;
    }
};

// Times of the fixtures: a day in 2020 (Unix seconds).
constexpr int64_t kT0 = 1600000000;

}  // namespace wxtest
