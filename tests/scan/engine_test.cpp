// The scan engine's order of work, its deliveries, stop handling, lookups and progress.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "ScanFakes.h"
#include "backup/ReadOnlyDb.h"
#include "WorkFolder.h"

namespace {

using Codes = std::vector<EScanType>;

// A scan with its surroundings. The engine is the last member and so is destroyed first, while the
// manifest, the receiver and the log it works with still exist.
struct EngineRun {
    FakeBackupFolder Backup;
    FakeManifest Manifest;
    RecordingReceiver Receiver;
    std::vector<std::string> Log;
    std::unique_ptr<CScanManager> Engine;

    explicit EngineRun(uint32_t mask, int accounts = 0)
    {
        Manifest.AddAccounts(accounts);
        Engine = std::make_unique<CScanManager>(mask, Backup.Path.c_str(), 12, &Receiver, &Manifest);
        // Replaces the parsers with ones that note "<category> <account>" in Log, so the tests can
        // compare the order of parser runs with the order of deliveries.
        InstallLoggingParsers(*Engine, Log);
    }
};

TEST(ScanEngine, DeliversEveryCategoryInTheFixedOrder)
{
    EngineRun run(SCANTYPE_ALL, 1);
    // The media pass walks the lists that hold entries (a null entry is passed over).
    for (int c : {1, 4, 8, 9}) run.Manifest.Lists[c].push_back(nullptr);
    run.Engine->SetMediaSuffixes(SMediaSuffixes::Defaults());
    run.Engine->Run();

    EXPECT_EQ(
        run.Receiver.Codes(),
        (Codes{SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO, SCANTYPE_SMSATTACHMENT, SCANTYPE_NOTEATTACHMENT,
               SCANTYPE_WXATTACHMENT, SCANTYPE_SAFARI, SCANTYPE_CALENDAR, SCANTYPE_REMINDER, SCANTYPE_NOTE,
               SCANTYPE_CONTACT, SCANTYPE_CALL, SCANTYPE_SMS, SCANTYPE_WXCONTACT, SCANTYPE_WXCHAT, SCANTYPE_NONE}));
    // The media categories are delivered above but do not appear here: their lists come from the
    // media pass, not from a parser.
    EXPECT_EQ(run.Log, (std::vector<std::string>{"SCANTYPE_SAFARI 0", "SCANTYPE_CALENDAR 0", "SCANTYPE_REMINDER 0",
                                                 "SCANTYPE_NOTE 0", "SCANTYPE_CONTACT 0", "SCANTYPE_CALL 0",
                                                 "SCANTYPE_SMS 0", "SCANTYPE_WXCONTACT 0", "SCANTYPE_WXCHAT 0"}));
    // Every delivery hands over the head of the engine's own list.
    EXPECT_EQ(run.Receiver.Deliveries[6].First, run.Engine->First<SBookMark>());
    // The six media deliveries take the indexes 0 to 5, so index 6 is the bookmarks, with the one
    // record its parser added.
    EXPECT_EQ(run.Receiver.Deliveries[6].Count, 1);
    // The end report carries no list.
    EXPECT_EQ(run.Receiver.Deliveries.back().First, nullptr);
}

TEST(ScanEngine, MaskDecidesWhichStepsRun)
{
    // A choice of categories and what it must lead to: Expected is the deliveries, Parsers the
    // parser runs with their account.
    struct Case {
        const char* Name;
        uint32_t Mask;
        int Accounts;
        Codes Expected;
        std::vector<std::string> Parsers;
    };
    // A category that looks up names brings its address book along, and that is delivered too.
    // With accounts, the passes are not mixed: contacts 0 and 1 are read first, then chats 0 and
    // 1, with one delivery after each pass. A chosen category with nothing to read is still
    // delivered, with an empty list.
    const Case cases[] = {
        {"nothing chosen", 0, 0, {SCANTYPE_NONE}, {}},
        {"SMS reads contacts first",
         SCANTYPE_SMS,
         0,
         {SCANTYPE_CONTACT, SCANTYPE_SMS, SCANTYPE_NONE},
         {"SCANTYPE_CONTACT 0", "SCANTYPE_SMS 0"}},
        {"calls read contacts first",
         SCANTYPE_CALL,
         0,
         {SCANTYPE_CONTACT, SCANTYPE_CALL, SCANTYPE_NONE},
         {"SCANTYPE_CONTACT 0", "SCANTYPE_CALL 0"}},
        {"WeChat chats read every account's contacts first",
         SCANTYPE_WXCHAT,
         2,
         {SCANTYPE_WXCONTACT, SCANTYPE_WXCHAT, SCANTYPE_NONE},
         {"SCANTYPE_WXCONTACT 0", "SCANTYPE_WXCONTACT 1", "SCANTYPE_WXCHAT 0", "SCANTYPE_WXCHAT 1"}},
        {"WeChat contacts without accounts", SCANTYPE_WXCONTACT, 0, {SCANTYPE_WXCONTACT, SCANTYPE_NONE}, {}},
        {"media chosen but the manifest lists are empty: delivered empty",
         SCANTYPE_PHOTO | SCANTYPE_NOTE,
         0,
         {SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO, SCANTYPE_NOTE, SCANTYPE_NONE},
         {"SCANTYPE_NOTE 0"}},
        {"attachments chosen on a backup of a calendar alone",
         SCANTYPE_CALENDAR | SCANTYPE_SMSATTACHMENT | SCANTYPE_NOTEATTACHMENT | SCANTYPE_WXATTACHMENT,
         0,
         {SCANTYPE_SMSATTACHMENT, SCANTYPE_NOTEATTACHMENT, SCANTYPE_WXATTACHMENT, SCANTYPE_CALENDAR, SCANTYPE_NONE},
         {"SCANTYPE_CALENDAR 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new engine, manifest and log for each case, so no records or parsers carry over from
        // the case before.
        EngineRun run(c.Mask, c.Accounts);
        run.Engine->Run();
        EXPECT_EQ(run.Receiver.Codes(), c.Expected);
        EXPECT_EQ(run.Log, c.Parsers);
    }
}

TEST(ScanEngine, NoManifestMeansNoCallAtAll)
{
    RecordingReceiver receiver;
    // The mask asks for everything, yet without a manifest not even the end report is sent. A
    // receiver that waits for SCANTYPE_NONE would not hear from this run.
    CScanManager engine(SCANTYPE_ALL, "/backup/", 12, &receiver, nullptr);
    engine.Run();
    EXPECT_TRUE(receiver.Events.empty());
    EXPECT_TRUE(receiver.Progress.empty());
}

TEST(ScanEngine, MissingAccountListStillDeliversWeChatContacts)
{
    EngineRun run(SCANTYPE_WXCONTACT);
    // Differs from an empty account list: here the manifest has no list to give, and the engine's
    // WxAccounts ends up null.
    run.Manifest.HasAccountList = false;
    run.Engine->Run();
    EXPECT_EQ(run.Receiver.Codes(), (Codes{SCANTYPE_WXCONTACT, SCANTYPE_NONE}));
    EXPECT_EQ(run.Engine->WxAccounts, nullptr);
}

TEST(ScanEngine, CategoriesWithoutParserAreSkipped)
{
    EngineRun run(SCANTYPE_SAFARI | SCANTYPE_NOTE | SCANTYPE_SMS | SCANTYPE_WXCHAT, 1);
    // A null factory takes the category out altogether, so it is neither parsed nor delivered.
    // Those that depend on it still run: SMS without contacts, chats without WeChat contacts.
    run.Engine->SetParserFactory(SCANTYPE_SAFARI, nullptr);
    run.Engine->SetParserFactory(SCANTYPE_CONTACT, nullptr);
    run.Engine->SetParserFactory(SCANTYPE_WXCONTACT, nullptr);
    run.Engine->Run();
    EXPECT_EQ(run.Receiver.Codes(), (Codes{SCANTYPE_NOTE, SCANTYPE_SMS, SCANTYPE_WXCHAT, SCANTYPE_NONE}));
    EXPECT_EQ(run.Log, (std::vector<std::string>{"SCANTYPE_NOTE 0", "SCANTYPE_SMS 0", "SCANTYPE_WXCHAT 0"}));
    EXPECT_EQ(run.Engine->GetParser(SCANTYPE_SAFARI), nullptr);
    EXPECT_NE(run.Engine->GetParser(SCANTYPE_NOTE), nullptr);
}

TEST(ScanEngine, AFactoryGivingNoParserStillDeliversItsList)
{
    EngineRun run(SCANTYPE_CALENDAR);
    // The factory exists but returns no parser. Unlike a category without a factory, this one is
    // still delivered, with whatever its list holds.
    run.Engine->SetParserFactory(SCANTYPE_CALENDAR, [](const SParserContext&, CScanResults&, int) { return nullptr; });
    run.Engine->Run();
    EXPECT_EQ(run.Receiver.Codes(), (Codes{SCANTYPE_CALENDAR, SCANTYPE_NONE}));
}

TEST(ScanEngine, StopBeforeRunSendsOnlyTheEndReport)
{
    EngineRun run(SCANTYPE_ALL, 2);
    run.Manifest.Lists[8].push_back(nullptr);
    // Run does not reset an earlier stop, so the media pass and the parsers are passed over and
    // the end report alone remains.
    run.Engine->Stop();
    run.Engine->Run();
    EXPECT_EQ(run.Receiver.Codes(), Codes{SCANTYPE_NONE});
    EXPECT_TRUE(run.Log.empty());
    EXPECT_TRUE(run.Receiver.Progress.empty());
}

TEST(ScanEngine, StopDuringSecondWeChatAccountEndsThePass)
{
    EngineRun run(SCANTYPE_WXCHAT, 3);
    // The plain pointer is for the factory's capture. The engine owns that factory, so the pointer
    // is valid whenever the factory runs.
    CScanManager* engine = run.Engine.get();
    engine->SetParserFactory(SCANTYPE_WXCONTACT, [&run, engine](const SParserContext&, CScanResults&, int account) {
        auto p = std::make_unique<FakeParser>();
        p->OnParse = [&run, engine, account] {
            run.Log.push_back("contacts " + std::to_string(account));
            // Stops from inside the second of three accounts. That parser returns normally,
            // account 2 is not started, the contacts read so far are delivered, and the chats do
            // not run.
            if (account == 1) engine->Stop();
        };
        return std::unique_ptr<CScanParser>(std::move(p));
    });
    engine->Run();
    EXPECT_EQ(run.Log, (std::vector<std::string>{"contacts 0", "contacts 1"}));
    EXPECT_EQ(run.Receiver.Codes(), (Codes{SCANTYPE_WXCONTACT, SCANTYPE_NONE}));
}

// A parser that works page by page and tests the stop flag before each page, as carving does.
TEST(ScanEngine, StopFromAnotherThreadReachesTheRunningParser)
{
    EngineRun run(SCANTYPE_SAFARI | SCANTYPE_NOTE | SCANTYPE_SMS);
    // Fulfilled by the parser, which must therefore run only once: a second set_value would throw.
    std::promise<void> started;
    std::atomic<int> pagesAfterStop{0};
    std::atomic<bool> stopSent{false};
    run.Engine->SetParserFactory(SCANTYPE_NOTE, [&](const SParserContext& context, CScanResults& results, int) {
        auto p = std::make_unique<FakeParser>();
        // The context is copied because the factory's argument is gone by the time the parser
        // runs. The results belong to the engine, so a pointer to them is enough.
        p->OnParse = [&, context, owner = &results] {
            started.set_value();
            // The page limit is a backstop. At 50 microseconds or more a page it is over an hour
            // away, so in practice the stop flag ends the loop.
            for (int page = 0; page < 100000000 && !context.IsStop(); ++page) {
                // stopSent is raised just before Stop is called, so a page begun between the two
                // is counted although the parser could not know yet. That is why one such page is
                // allowed below.
                if (stopSent) ++pagesAfterStop;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            // Added after the loop has been cut short, as a stand-alone sign that what a stopped
            // parser leaves behind still reaches the receiver.
            owner->Records<SMemo>().AddTail(new SMemo);
        };
        return std::unique_ptr<CScanParser>(std::move(p));
    });
    std::thread scan([&] { run.Engine->Run(); });
    // Without this wait the stop could come before the parser starts, and the test would repeat
    // the case of a stop before Run.
    started.get_future().wait();
    stopSent = true;
    run.Engine->Stop();
    scan.join();
    EXPECT_LE(pagesAfterStop.load(), 1);
    // The running category is still delivered; later ones are not.
    EXPECT_EQ(run.Receiver.Codes(), (Codes{SCANTYPE_SAFARI, SCANTYPE_NOTE, SCANTYPE_NONE}));
    EXPECT_EQ(run.Receiver.Deliveries[1].Count, 1);
}

TEST(ScanEngine, KeepsEachParserUntilItsNextRunAndDeletesParsersBeforeRecords)
{
    FakeManifest manifest;
    manifest.AddAccounts(2);
    RecordingReceiver receiver;
    // Declared outside the block that holds the engine, because the parsers still write to it
    // while the engine is being destroyed.
    std::vector<std::string> events;
    {
        CScanManager engine(SCANTYPE_SAFARI | SCANTYPE_WXCONTACT, "/b/", 9, &receiver, &manifest);
        for (EScanType t : {SCANTYPE_SAFARI, SCANTYPE_WXCONTACT}) {
            engine.SetParserFactory(t, [&events, t](const SParserContext&, CScanResults& results, int account) {
                auto p = std::make_unique<FakeParser>();
                CScanResults* owner = &results;
                std::string name = std::string(ScanTypeName(t)) + " " + std::to_string(account);
                p->OnParse = [owner, t] {
                    if (t == SCANTYPE_SAFARI) owner->Records<SBookMark>().AddTail(new SBookMark);
                };
                // Reads the bookmark list while the parser is being destroyed. A count of 1 shows
                // that the records are still there, so a parser may refer to them until its own
                // end.
                p->OnDestroy = [&events, owner, name] {
                    events.push_back("delete " + name + " with " + std::to_string(owner->Records<SBookMark>().Count) +
                                     " bookmarks");
                };
                return std::unique_ptr<CScanParser>(std::move(p));
            });
        }
        engine.Run();
        // The first account's parser made way for the second's.
        EXPECT_EQ(events, (std::vector<std::string>{"delete SCANTYPE_WXCONTACT 0 with 1 bookmarks"}));
        EXPECT_NE(engine.GetParser(SCANTYPE_SAFARI), nullptr);
        EXPECT_NE(engine.GetParser(SCANTYPE_WXCONTACT), nullptr);
    }
    // The last two entries come from the engine's destructor, in the order Safari, then WeChat
    // contacts. Both still count one bookmark, so the records go after the parsers.
    EXPECT_EQ(events, (std::vector<std::string>{"delete SCANTYPE_WXCONTACT 0 with 1 bookmarks",
                                                "delete SCANTYPE_SAFARI 0 with 1 bookmarks",
                                                "delete SCANTYPE_WXCONTACT 1 with 1 bookmarks"}));
}

// With SetReleaseDelivered each category's records go once the receiver has had them, save what a
// later category looks into: the address book stays through the calls and SMS (their names), the
// WeChat contacts through the chats (their partners). At each delivery the receiver sees the counts
// of the store's lists: photos, bookmarks, calendar, reminders, notes, contacts, calls, SMS, WeChat
// contacts, WeChat chats.
TEST(ScanEngine, ReleaseDeliveredKeepsWhatLaterCategoriesLookInto)
{
    EngineRun run(SCANTYPE_ALL, 1);
    CMBDBItem photo("CameraRollDomain", "x", 1, 0, 0, 10);
    photo.DevicePath = "/var/mobile/Media/DCIM/a.jpg";
    // The stored file lies in a folder named after the first two characters of its id, here aa/
    // followed by forty letters a. The entry thus leads to a file that exists, and the photo list
    // gets a record.
    photo.FileID = std::string(40, 'a');
    run.Backup.Store("aa/" + photo.FileID);
    run.Manifest.Lists[8].push_back(&photo);
    run.Engine->SetMediaSuffixes(SMediaSuffixes::Defaults());
    // Has to be set before Run, as it decides at each delivery whether records are kept.
    run.Engine->SetReleaseDelivered(true);
    CScanManager& e = *run.Engine;
    std::vector<std::string> seen;
    // Called from within the delivery, so the counts show the engine's lists as they are at that
    // moment, before the delivered list is let go.
    run.Receiver.OnData = [&](EScanType code) {
        std::string line = ScanTypeName(code);
        for (int n : {e.ListOf<SCANTYPE_PHOTO>().Count, e.Records<SBookMark>().Count, e.Records<SCalendar>().Count,
                      e.Records<SReminder>().Count, e.Records<SMemo>().Count, e.Records<SContact>().Count,
                      e.Records<SCallLog>().Count, e.Records<SSMSHead>().Count, e.Records<SWxContact>().Count,
                      e.Records<SWxChatFriend>().Count})
            line += " " + std::to_string(n);
        seen.push_back(line);
        // The parser left a contact without number or name. They are filled in here, ahead of the
        // lookup below and before the calls and SMS need them.
        if (code == SCANTYPE_CONTACT) {
            e.First<SContact>()->Phone = "5551234";
            e.First<SContact>()->Name = "Smith";
        }
        // The calls and SMS still find the name; once the address book is gone nothing is found.
        const char* name = e.FindContactName("5551234");
        if (code == SCANTYPE_CALL || code == SCANTYPE_SMS) {
            EXPECT_STREQ(name, "Smith") << line;
        }
        // By now the address book has been released. The lookup must return null rather than a
        // name kept from a record that is gone.
        if (code == SCANTYPE_WXCONTACT) {
            EXPECT_EQ(name, nullptr);
        }
    };
    run.Engine->Run();

    // The sixth figure is the address book: 1 at the contacts, the calls and the SMS, 0 from the
    // WeChat contacts on. The ninth does the same for the WeChat contacts, which stay through the
    // chats. The other figures are 1 at their own delivery alone.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "SCANTYPE_PHOTO 1 0 0 0 0 0 0 0 0 0",
                        "SCANTYPE_VIDEO 0 0 0 0 0 0 0 0 0 0",
                        "SCANTYPE_AUDIO 0 0 0 0 0 0 0 0 0 0",
                        "SCANTYPE_SMSATTACHMENT 0 0 0 0 0 0 0 0 0 0",
                        "SCANTYPE_NOTEATTACHMENT 0 0 0 0 0 0 0 0 0 0",
                        "SCANTYPE_WXATTACHMENT 0 0 0 0 0 0 0 0 0 0",
                        "SCANTYPE_SAFARI 0 1 0 0 0 0 0 0 0 0",
                        "SCANTYPE_CALENDAR 0 0 1 0 0 0 0 0 0 0",
                        "SCANTYPE_REMINDER 0 0 0 1 0 0 0 0 0 0",
                        "SCANTYPE_NOTE 0 0 0 0 1 0 0 0 0 0",
                        "SCANTYPE_CONTACT 0 0 0 0 0 1 0 0 0 0",
                        "SCANTYPE_CALL 0 0 0 0 0 1 1 0 0 0",
                        "SCANTYPE_SMS 0 0 0 0 0 1 0 1 0 0",
                        "SCANTYPE_WXCONTACT 0 0 0 0 0 0 0 0 1 0",
                        "SCANTYPE_WXCHAT 0 0 0 0 0 0 0 0 1 1",
                        "SCANTYPE_NONE 0 0 0 0 0 0 0 0 0 0",
                    }));
    // The parsers went with their lists.
    for (const SScanCategory& c : ScanCategories()) EXPECT_EQ(e.GetParser(c.Type), nullptr) << ScanTypeName(c.Type);

    // A scan of the address book alone lets it go at the SMS category's turn all the same.
    EngineRun contacts(SCANTYPE_CONTACT);
    contacts.Engine->SetReleaseDelivered(true);
    contacts.Engine->Run();
    // The SMS category was not chosen, so nothing is delivered for it, but its turn in the table
    // still frees the contacts.
    EXPECT_EQ(contacts.Receiver.Events, (std::vector<std::string>{"data SCANTYPE_CONTACT 1", "data SCANTYPE_NONE 0"}));
    EXPECT_EQ(contacts.Engine->Records<SContact>().Count, 0);
    EXPECT_EQ(contacts.Engine->GetParser(SCANTYPE_CONTACT), nullptr);
}

namespace {

// "<n> conversations, <a>+<b>... messages" of a list of conversations.
template <typename Conversation>
std::string Conversations(const Conversation* first)
{
    // n is still 0 at the first conversation, which therefore gets no plus sign. Two conversations
    // of three messages give "2 conversations, 3+3 messages"; an empty list gives "0
    // conversations,  messages" with two spaces, as the expected texts below have it.
    int n = 0;
    std::string messages;
    for (const Conversation* c = first; c; c = c->Next, ++n)
        messages += (n ? "+" : "") + std::to_string(c->Messages.Count);
    return std::to_string(n) + " conversations, " + messages + " messages";
}

// Frees the messages of the first conversation, as a receiver does that has converted it.
template <typename Conversation>
void LetGoFirst(Conversation* first)
{
    // RemoveAt frees the message, so the loop goes on from the pointer it returns and does not
    // touch the old one again. The conversation itself must exist; it stays in its list, empty.
    for (auto* m = first->Messages.GetHead(); m;) m = first->Messages.RemoveAt(m, true);
}

}  // namespace

// With SetReleaseDelivered the SMS and WeChat chats go to OnScanDataToTake once their parser is gone
// (it may point at the messages): the receiver lets go the messages it has converted, and the
// engine frees the rest with the list. Without it they go to OnScanData and stay whole after the run.
TEST(ScanEngine, ConversationsAreHandedOverToBeTakenWhenDeliveriesAreReleased)
{
    class Taker : public RecordingReceiver {
    public:
        std::function<void(const ScanDeliveryToTake&)> OnTake;
        // OnTake has to be set before the run, since calling an empty std::function throws.
        void OnScanDataToTake(const ScanDeliveryToTake& delivery) override { OnTake(delivery); }
    };
    struct Case {
        bool Release;
        std::vector<std::string> Events;  // up to the end of the run
        std::string Left;                 // what the engine holds after it
    };
    // Without release, the parser of account 0 goes when that of account 1 replaces it, and the
    // remaining parsers live on past the run. With release, the parsers' end comes before each
    // "take" line, and nothing is left afterwards.
    const Case cases[] = {
        {false,
         {"data SCANTYPE_SMS 2", "SCANTYPE_WXCHAT parser 0 gone", "data SCANTYPE_WXCHAT 2"},
         "2 conversations, 3+3 messages / 2 conversations, 3+3 messages"},
        {true,
         {"SCANTYPE_SMS parser 0 gone", "take SCANTYPE_SMS: 2 conversations, 3+3 messages",
          "SCANTYPE_WXCHAT parser 0 gone", "SCANTYPE_WXCHAT parser 1 gone",
          "take SCANTYPE_WXCHAT: 2 conversations, 3+3 messages"},
         "0 conversations,  messages / 0 conversations,  messages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Release);
        FakeManifest manifest;
        manifest.AddAccounts(2);
        Taker receiver;
        // Declared before the engine and so destroyed after it: the parsers that live until the
        // engine's end still write here.
        std::vector<std::string> events;
        CScanManager engine(SCANTYPE_SMS | SCANTYPE_WXCHAT, "/b/", 12, &receiver, &manifest);
        engine.SetReleaseDelivered(c.Release);
        // The conversations alone: neither address book runs.
        for (EScanType skipped : {SCANTYPE_CONTACT, SCANTYPE_WXCONTACT}) engine.SetParserFactory(skipped, nullptr);
        for (EScanType type : {SCANTYPE_SMS, SCANTYPE_WXCHAT}) {
            engine.SetParserFactory(type, [&events, type](const SParserContext&, CScanResults& results, int account) {
                auto p = std::make_unique<FakeParser>();
                CScanResults* owner = &results;
                p->OnParse = [owner, type, account] {
                    // The SMS parser runs once and makes two conversations; the chat parser runs
                    // for each of the two accounts and makes one. Both lists thus end with two
                    // conversations of three messages.
                    for (int n = type == SCANTYPE_SMS ? 2 : 1; n > 0; --n) {
                        if (type == SCANTYPE_SMS) {
                            SSMSHead* h = owner->Records<SSMSHead>().AddTail(new SSMSHead);
                            for (int i = 0; i < 3; ++i) h->Messages.AddTail(new SSMSItem);
                        } else {
                            SWxChatFriend* f = owner->Records<SWxChatFriend>().AddTail(new SWxChatFriend);
                            for (int i = 0; i < 3; ++i) f->Messages.AddTail(new SWxChatSMS)->AccountIndex = account;
                        }
                    }
                };
                p->OnDestroy = [&events, type, account] {
                    events.push_back(std::string(ScanTypeName(type)) + " parser " + std::to_string(account) + " gone");
                };
                return std::unique_ptr<CScanParser>(std::move(p));
            });
        }
        receiver.OnData = [&](EScanType code) {
            // The receiver has already noted this delivery, so its newest event is the text wanted
            // here. The end report is left out of the comparison.
            if (code != SCANTYPE_NONE) events.push_back(receiver.Events.back());
        };
        receiver.OnTake = [&](const ScanDeliveryToTake& delivery) {
            // The delivery is a variant of typed lists. The generic lambda is compiled for each of
            // them, so the SMS and the chats share one body.
            std::visit(
                [&](const auto& list) {
                    ASSERT_NE(list.First, nullptr);
                    events.push_back(std::string("take ") + ScanTypeName(list.Code) + ": " + Conversations(list.First));
                    // Frees the messages of the first conversation only. The second is left whole
                    // for the engine to free, so both ways of letting go are covered in one run.
                    LetGoFirst(list.First);
                },
                delivery);
        };
        engine.Run();
        EXPECT_EQ(events, c.Events);
        // Read while the engine still exists, to tell what it holds after the run from what its
        // destructor frees.
        EXPECT_EQ(Conversations(engine.First<SSMSHead>()) + " / " + Conversations(engine.First<SWxChatFriend>()),
                  c.Left);
    }
}

// A category's list carries that category's record type and no other: a wrong pairing does not
// compile.
static_assert(std::is_constructible_v<SScanList<SCANTYPE_SAFARI>, const SBookMark*>);
// Wrong pairings are checked with is_constructible because a line that must not compile could not
// stand in the test itself.
static_assert(!std::is_constructible_v<SScanList<SCANTYPE_SAFARI>, const SContact*>);
static_assert(!std::is_constructible_v<SScanList<SCANTYPE_PHOTO>, const SBookMark*>);
// A list to take is built from a pointer that is not const, as its receiver may remove messages
// from it.
static_assert(std::is_constructible_v<SScanListToTake<SCANTYPE_WXCHAT>, SWxChatFriend*>);
static_assert(!std::is_constructible_v<SScanListToTake<SCANTYPE_WXCHAT>, SSMSHead*>);
static_assert(!std::is_constructible_v<SScanListToTake<SCANTYPE_SMS>, const SSMSHead*>);  // to take: not read-only
// The media categories count as delivering as well, although they have no parser; the end report
// does not.
static_assert(DeliveringCategory<SCANTYPE_WXATTACHMENT> && !DeliveringCategory<SCANTYPE_NONE>);

TEST(ScanEngine, BackupPathEndsInSlash)
{
    // Both spellings must give the same path with a single slash, because file names are appended
    // to it directly.
    for (const char* folder : {"/data/backup", "/data/backup/"}) {
        CScanManager engine(0, folder, 10, nullptr, nullptr);
        EXPECT_STREQ(engine.GetBackUpPath(), "/data/backup/");
    }
    CScanManager engine(0, "/x/", 8, nullptr, nullptr);
    EXPECT_EQ(engine.GetVersion(), 8);
    EXPECT_EQ(engine.GetFileParser(), nullptr);
    EXPECT_FALSE(engine.IsStop());
}

TEST(ScanEngine, EveryDatabaseCategoryIsOneRowOfTheTable)
{
    // Collects the types met so far as bits. A type already in it would mean a second row, and at
    // the end the bits must make up the whole database mask.
    uint32_t seen = 0;
    for (const SScanCategory& c : ScanCategories()) {
        SCOPED_TRACE(ScanTypeName(c.Type));
        EXPECT_EQ(seen & c.Type, 0u);  // one row each
        seen |= c.Type;
        EXPECT_NE(c.RunMask & c.Type, 0u);  // a category runs when it is chosen itself
        // RunMask names the choices that make a category run, for example SMS for the contacts.
        // Media bits have no place in it.
        EXPECT_EQ(c.RunMask & ~SCANTYPE_DATABASE_MASK, 0u);
        EXPECT_EQ(c.PerAccount, c.Type == SCANTYPE_WXCONTACT || c.Type == SCANTYPE_WXCHAT);
        ASSERT_NE(c.ProgressTextKey, nullptr);
        // The 9 skips the prefix "SCANTYPE_", nine characters long: SCANTYPE_NOTE gives
        // PROGRESSTXT_NOTE. A new category needs a text key of that form.
        EXPECT_EQ(std::string(c.ProgressTextKey), std::string("PROGRESSTXT_") + (ScanTypeName(c.Type) + 9));
        EXPECT_TRUE(c.Parser);
        // Compares addresses: the lookup must return the row of the table itself and not a copy.
        EXPECT_EQ(FindScanCategory(c.Type), &c);
        EXPECT_EQ(FindScanParser(c.Type), &c.Parser);
    }
    EXPECT_EQ(seen, SCANTYPE_DATABASE_MASK);
    // The end report, media categories and a value with two bits set have no row, so callers have
    // to expect null.
    for (EScanType t : {SCANTYPE_NONE, SCANTYPE_PHOTO, SCANTYPE_WXATTACHMENT, static_cast<EScanType>(0x3)})
        EXPECT_EQ(FindScanCategory(t), nullptr) << t;
}

// The list each row delivers is the store's list of its category.
TEST(ScanEngine, EachRowDeliversTheListOfItsCategory)
{
    // One record in each list gives each its own head address that is not null, so a row that
    // delivers the wrong list is caught by comparing pointers.
    CScanResults results;
    results.Records<SBookMark>().AddTail(new SBookMark);
    results.Records<SCalendar>().AddTail(new SCalendar);
    results.Records<SReminder>().AddTail(new SReminder);
    results.Records<SMemo>().AddTail(new SMemo);
    results.Records<SContact>().AddTail(new SContact);
    results.Records<SCallLog>().AddTail(new SCallLog);
    results.Records<SSMSHead>().AddTail(new SSMSHead);
    results.Records<SWxContact>().AddTail(new SWxContact);
    results.Records<SWxChatFriend>().AddTail(new SWxChatFriend);
    // The heads have different types; const void* lets them stand in one table, where only the
    // address matters.
    const std::pair<EScanType, const void*> expected[] = {
        {SCANTYPE_SAFARI, results.First<SBookMark>()},     {SCANTYPE_CALENDAR, results.First<SCalendar>()},
        {SCANTYPE_REMINDER, results.First<SReminder>()},   {SCANTYPE_NOTE, results.First<SMemo>()},
        {SCANTYPE_CONTACT, results.First<SContact>()},     {SCANTYPE_CALL, results.First<SCallLog>()},
        {SCANTYPE_SMS, results.First<SSMSHead>()},         {SCANTYPE_WXCONTACT, results.First<SWxContact>()},
        {SCANTYPE_WXCHAT, results.First<SWxChatFriend>()},
    };
    for (const auto& [type, head] : expected) {
        const SScanCategory* c = FindScanCategory(type);
        ASSERT_NE(c, nullptr) << ScanTypeName(type);
        const ScanDelivery delivered = c->Delivered(results);
        // Code and head are checked separately: a row could carry the right code and still point
        // to another category's list.
        EXPECT_EQ(CodeOf(delivered), type) << ScanTypeName(type);
        EXPECT_EQ(DeliveredHead(delivered), head) << ScanTypeName(type);
    }
}

// A parser's context: the engine's facts, its stop token, progress under the parser's own code and
// account, and the lookups over the engine's lists.
TEST(ScanEngine, ParserContextCarriesTheEngineFactsProgressAndLookups)
{
    FakeManifest manifest;
    manifest.AddAccounts(2);
    RecordingReceiver receiver;
    CScanManager engine(SCANTYPE_ALL, "/data/backup", 11, &receiver, &manifest);
    engine.SetWorkFolder("/work");
    // Set by hand, because Run is not called here and FindWxAccount needs the list.
    engine.WxAccounts = manifest.GetWXAccountList();
    auto* smith = new SContact;
    smith->Phone = "5551234";
    smith->Name = "Smith";
    engine.Records<SContact>().AddTail(smith);
    auto* wx = new SWxContact;
    wx->UserName = "wxid_a";
    wx->AccountIndex = 1;
    engine.Records<SWxContact>().AddTail(wx);

    // Made before the stop further down, to show that a context follows its engine's stop flag and
    // does not copy its state.
    const SParserContext c = engine.ParserContext(SCANTYPE_WXCHAT, 1);
    // The engine was given the folder without a slash; a parser gets the completed path.
    EXPECT_EQ(c.BackUpPath, "/data/backup/");
    EXPECT_EQ(c.Version, 11);
    EXPECT_EQ(c.Files, &manifest);
    // The parser does not get the bare "/work" but the folder that BackupWorkFolder derives from
    // it for this backup.
    EXPECT_EQ(c.WorkFolder, BackupWorkFolder("/work", "/data/backup/"));
    EXPECT_STREQ(c.FindContactName("5551234"), "Smith");
    EXPECT_EQ(c.FindContactName("999"), nullptr);
    EXPECT_EQ(c.FindWxContact("wxid_a", 1), wx);
    // The same name under another account is another contact, so the account has to match as well.
    EXPECT_EQ(c.FindWxContact("wxid_a", 0), nullptr);
    ASSERT_NE(c.FindWxAccount(1), nullptr);
    EXPECT_EQ(c.FindWxAccount(1)->Id, 1);
    EXPECT_EQ(c.FindWxAccount(7), nullptr);
    // The parser passes step and figures only. The category and the account come from the context,
    // so it cannot report under another category's code.
    c.ReportProgress(3, 4, 10, false);
    ASSERT_EQ(receiver.Progress.size(), 1u);
    EXPECT_EQ(receiver.Progress[0].Code, SCANTYPE_WXCHAT);
    EXPECT_EQ(receiver.Progress[0].Step, 3);
    EXPECT_EQ(receiver.Progress[0].Current, 4);
    EXPECT_EQ(receiver.Progress[0].Total, 10);
    EXPECT_EQ(receiver.Progress[0].Account, 1);
    EXPECT_FALSE(c.IsStop());
    engine.Stop();
    EXPECT_TRUE(c.IsStop());

    // A default context: no manifest, never stopped, no one told, nothing found.
    const SParserContext none;
    EXPECT_EQ(none.Files, nullptr);
    EXPECT_FALSE(none.IsStop());
    none.ReportProgress(1, 1, 1, true);
    EXPECT_EQ(none.FindContactName("5551234"), nullptr);
    EXPECT_EQ(none.FindWxContact("wxid_a", 1), nullptr);
    EXPECT_EQ(none.FindWxAccount(1), nullptr);
}

// Each parser run's report is logged once, with its category (and account), and counted by kind.
TEST(ScanEngine, AConnectionLeftOpenIsTakenOnceAndOnlyForItsOwnFile)
{
    // Connections one parser leaves for a later one: each goes to a read of its own file, once.
    COpenDatabases left;
    // Only the pointers are compared below; what the connections would open plays no part.
    const auto first = std::make_shared<CReadOnlyDb>("");
    const auto second = std::make_shared<CReadOnlyDb>("");
    left.Leave("/b/first.sqlite", first);
    left.Leave("/a/second.sqlite", second);
    // A path nobody left a connection for gives null and leaves the two waiting ones in place.
    EXPECT_EQ(left.Take("/c/other.sqlite"), nullptr);
    EXPECT_EQ(left.Take("/b/first.sqlite"), first);
    // Taking a connection removes it, so a second reader of the same file gets null and has to
    // open its own.
    EXPECT_EQ(left.Take("/b/first.sqlite"), nullptr);
    EXPECT_EQ(left.Take("/a/second.sqlite"), second);
    EXPECT_TRUE(left.Empty());
}

TEST(ScanEngine, LogsAndCountsEachParserRunsReport)
{
    EngineRun run(SCANTYPE_SAFARI | SCANTYPE_CALENDAR | SCANTYPE_REMINDER | SCANTYPE_NOTE | SCANTYPE_WXCONTACT, 2);
    // In SParseReport::Of the first pair is the live read and its error text, the second the
    // carving and its text. So (false, text, true, "") means that the live read failed and the
    // carving ran. Refuse stands for a parser that did not begin.
    const struct {
        EScanType Type;
        SParseReport Report;
    } runs[] = {
        {SCANTYPE_SAFARI, SParseReport{}},
        {SCANTYPE_CALENDAR, SParseReport::Of(false, "the read of \"Event\" failed: no such table", true, "")},
        {SCANTYPE_REMINDER, SParseReport::Of(true, "", false, "")},
        {SCANTYPE_NOTE, SParseReport::Of(false, "", false, "")},
        {SCANTYPE_WXCONTACT, SParseReport::Refuse("no WeChat account of that Id")},
    };
    for (const auto& r : runs) {
        // The report is copied into the factory, since r is only the loop's variable.
        run.Engine->SetParserFactory(r.Type, [report = r.Report](const SParserContext&, CScanResults&, int) {
            auto p = std::make_unique<FakeParser>();
            p->Result = report;
            return std::unique_ptr<CScanParser>(std::move(p));
        });
    }
    std::vector<std::string> lines;
    // Set before Run; each parser run then sends one line. Five categories, one of them over two
    // accounts, give the six lines below.
    run.Engine->SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
    run.Engine->Run();
    // Where no error text is given, a failed part still gets a plain sentence of its own, as in
    // the lines for the reminders and the notes.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SCANTYPE_SAFARI: read live",
                         "SCANTYPE_CALENDAR: carved only: the read of \"Event\" failed: no such table",
                         "SCANTYPE_REMINDER: read live, not carved: the carving could not run",
                         "SCANTYPE_NOTE: nothing read: the live read failed; the carving could not run",
                         "SCANTYPE_WXCONTACT account 0: refused: no WeChat account of that Id",
                         "SCANTYPE_WXCONTACT account 1: refused: no WeChat account of that Id",
                     }));
    // The five counts add up to 6, one for each line: the refused category ran for two accounts
    // and counts twice.
    const CScanManager::SParseCounts expected{
        .Read = 1, .CarvedOnly = 1, .NotCarved = 1, .NothingRead = 1, .Refused = 2};
    EXPECT_EQ(run.Engine->GetParseCounts(), expected);
    // The whole run's result is what the parsers returned before: true only when everything ran.
    for (const auto& r : runs)
        EXPECT_EQ(static_cast<bool>(r.Report), r.Type == SCANTYPE_SAFARI) << ScanTypeName(r.Type);
}

// Returns a new record that belongs to no one yet; the tests add it to an engine's list.
SContact* Contact(const char* phone, const char* name)
{
    auto* c = new SContact;
    c->Phone = phone;
    c->Name = name;
    return c;
}

TEST(ScanEngine, FindContactNameTakesTheFirstExactMatch)
{
    // The lookups need neither a manifest nor a run, just the engine's own list.
    CScanManager engine(0, "/b/", 12, nullptr, nullptr);
    engine.Records<SContact>().AddTail(Contact("13800000000", "Zhang"));
    engine.Records<SContact>().AddTail(Contact("5551234", "Smith"));
    engine.Records<SContact>().AddTail(Contact("13800000000", "Li"));
    engine.Records<SContact>().AddTail(Contact("", "Nobody"));

    // Zhang and Li share this number; the one that stands first in the list is taken.
    EXPECT_STREQ(engine.FindContactName("13800000000"), "Zhang");
    EXPECT_STREQ(engine.FindContactName("5551234"), "Smith");
    // Numbers are compared as they are. A space or a country code makes a different number, so
    // callers must bring them into the stored form first.
    EXPECT_EQ(engine.FindContactName("555 1234"), nullptr);
    EXPECT_EQ(engine.FindContactName("+865551234"), nullptr);
    // An empty number finds no one, although the list holds a contact with an empty phone.
    // Otherwise each message without a number would be named "Nobody".
    EXPECT_EQ(engine.FindContactName(""), nullptr);
    EXPECT_EQ(engine.FindContactName(nullptr), nullptr);

    // Contacts added later are found, and a new head wins over the old first match.
    engine.Records<SContact>().AddTail(Contact("999", "Late"));
    // The list has grown since the last lookup, so an index built then must be brought up to date
    // before it answers.
    EXPECT_STREQ(engine.FindContactName("999"), "Late");
    // Adding at the head changes who comes first: until now this number led to Smith, so it is not
    // enough to index the new records behind the old ones.
    engine.Records<SContact>().AddHead(Contact("5551234", "Head"));
    EXPECT_STREQ(engine.FindContactName("5551234"), "Head");
    // The text belongs to the record.
    EXPECT_EQ(engine.FindContactName("999"), engine.Records<SContact>().Tail->Name.c_str());
}

TEST(ScanEngine, FindContactNameByEmailAddressKeepsPeopleApart)
{
    CScanManager engine(0, "/b/", 12, nullptr, nullptr);
    // Adds a contact with an address. The phone may be empty, so that the address alone can lead
    // to it.
    auto withMail = [&](const char* phone, const char* name, const char* mail) {
        SContact* c = Contact(phone, name);
        c->Email = mail;
        engine.Records<SContact>().AddTail(c);
    };
    // Addresses as people type them into an address book: capitals, spaces around them, digits
    // that equal someone's number, none at all.
    withMail("", "Anna Berg", " Anna@Example.COM ");
    withMail("", "Bert Holm", "bert@example.com");
    withMail("100", "Bank", "");
    withMail("", "Betty Fernandez", "betty.fernandez100@icloud.com");
    withMail("", "Not An Address", "bert at example.com");
    // A second source of names beside the records: its key is an address in lower case, and it is
    // found although no SContact carries that address.
    engine.Get<CContactNames>().EmailNames["dora@example.com"] = "Dora Lind";  // from the address book's addresses

    struct Case {
        const char* Partner;  // as the parsers keep it, or as a caller may pass it
        const char* Name;     // nullptr: no one
    };
    const Case cases[] = {
        {"anna@example.com", "Anna Berg"},
        {" ANNA@example.com", "Anna Berg"},
        {"bert@example.com", "Bert Holm"},
        {"betty.fernandez100@icloud.com", "Betty Fernandez"},
        {"100", "Bank"},  // the digits of Betty's address are no partner of hers
        {"dora@example.com", "Dora Lind"},
        {"carl@example.com", nullptr},
        {"example.com", nullptr},
        {"bert at example.com", nullptr},
    };
    for (const Case& c : cases) {
        const char* found = engine.FindContactName(c.Partner);
        if (c.Name) {
            EXPECT_STREQ(found, c.Name) << c.Partner;
        } else {
            // Prints the wrong name along with the partner, as a match that should not exist is
            // easiest to trace from whom it hit.
            EXPECT_EQ(found, nullptr) << c.Partner << " -> " << found;
        }
    }

    // A contact's address changed after it was indexed: the old address names no one.
    engine.First<SContact>()->Email = "anna.berg@example.com";
    // The index still has the old address, so a hit must be checked against the record's present
    // Email before its name is given out. The next line needs the new address to be indexed as
    // well.
    EXPECT_EQ(engine.FindContactName("anna@example.com"), nullptr);
    EXPECT_STREQ(engine.FindContactName("anna.berg@example.com"), "Anna Berg");
}

TEST(ScanEngine, FindWxContactMatchesAccountAndName)
{
    CScanManager engine(0, "/b/", 12, nullptr, nullptr);
    // Returns the record so that the test can compare pointers, because two of the contacts have
    // the same account and name.
    auto add = [&](int account, const char* user) {
        auto* c = new SWxContact;
        c->AccountIndex = account;
        c->UserName = user;
        engine.Records<SWxContact>().AddTail(c);
        return c;
    };
    SWxContact* a0 = add(0, "wxid_alpha");
    SWxContact* b1 = add(1, "wxid_beta");
    // Repeats the first contact. The lookup must return a0 and not this later one.
    add(0, "wxid_alpha");
    auto* placeholder = new SWxContact;
    placeholder->UserName = "wxid_gamma";
    // Placeholders are kept in a list apart from the contacts read from the backup, and
    // FindWxContact does not look there.
    WxPlaceholderContacts(engine).AddTail(placeholder);

    EXPECT_EQ(engine.FindWxContact("wxid_alpha", 0), a0);
    EXPECT_EQ(engine.FindWxContact("wxid_beta", 1), b1);
    EXPECT_EQ(engine.FindWxContact("wxid_beta", 0), nullptr);
    EXPECT_EQ(engine.FindWxContact("wxid_gamma", 0), nullptr);
    EXPECT_EQ(engine.FindWxContact("", 0), nullptr);
    EXPECT_EQ(engine.FindWxContact(nullptr, 0), nullptr);
}

TEST(ScanEngine, ReportProgressPassesFiguresOrThousandWhenDone)
{
    FakeManifest manifest;
    RecordingReceiver receiver;
    CScanManager engine(0, "/b/", 12, &receiver, &manifest);
    engine.ReportProgress(SCANTYPE_NOTE, 1, 3, 8, false, 0);
    // Here the step is reported as done, so the receiver gets 1000 of 1000 whatever the figures
    // were, in this case 3 of 8.
    engine.ReportProgress(SCANTYPE_WXCHAT, 4, 3, 8, true, 2);
    // Both figures are above the largest int, 2147483647, but the receiver takes int. They have to
    // be scaled down together.
    engine.ReportProgress(SCANTYPE_SAFARI, 2, 3000000000LL, 6000000000LL, false, 0);
    ASSERT_EQ(receiver.Progress.size(), 3u);
    const auto& p = receiver.Progress;
    EXPECT_EQ(p[0].Code, SCANTYPE_NOTE);
    EXPECT_EQ(p[0].Step, 1);
    EXPECT_EQ(p[0].Current, 3);
    EXPECT_EQ(p[0].Total, 8);
    EXPECT_EQ(p[1].Current, 1000);
    EXPECT_EQ(p[1].Total, 1000);
    EXPECT_EQ(p[1].Account, 2);
    // Figures beyond int keep their ratio instead of wrapping.
    EXPECT_GT(p[2].Current, 0);
    // 3000000000 of 6000000000 must still read as one half; the small tolerance leaves room for
    // rounding in the scaling.
    EXPECT_NEAR(static_cast<double>(p[2].Current) / p[2].Total, 0.5, 1e-6);

    CScanManager silent(0, "/b/", 12, nullptr, &manifest);
    silent.ReportProgress(SCANTYPE_NOTE, 1, 1, 2, false, 0);  // no receiver: nothing happens
}

// The names in the engine's log lines and the benchmarks' figures tell every category apart and
// name nothing else.
TEST(ScanEngine, EveryCategoryHasANameOfItsOwnAndNothingElseHasOne)
{
    std::set<std::string> names;
    // Goes through each single bit of a 32-bit mask, so a category added to SCANTYPE_ALL without a
    // name fails here.
    for (int bit = 0; bit < 32; ++bit) {
        const auto type = static_cast<EScanType>(1u << bit);
        const std::string name = ScanTypeName(type);
        SCOPED_TRACE(bit);
        if (type & SCANTYPE_ALL) {
            EXPECT_EQ(name.rfind("SCANTYPE_", 0), 0u);
            // The bare prefix is not a name, and the progress keys are built from what follows it.
            EXPECT_GT(name.size(), std::string("SCANTYPE_").size());
            // insert reports false for a name already in the set, which means that two categories
            // share it.
            EXPECT_TRUE(names.insert(name).second) << name;
        } else {
            EXPECT_EQ(name, "");
        }
    }
    EXPECT_EQ(std::string(ScanTypeName(SCANTYPE_NONE)), "SCANTYPE_NONE");
    EXPECT_EQ(names.count("SCANTYPE_NONE"), 0u);
    // A value with several bits gets an empty text and not the name of one of its parts, so a mask
    // passed by mistake does not look like a single category.
    for (uint32_t mixed : {uint32_t(SCANTYPE_SMS | SCANTYPE_CALL), uint32_t(SCANTYPE_ALL), ~0u})
        EXPECT_STREQ(ScanTypeName(static_cast<EScanType>(mixed)), "") << mixed;
}

}  // namespace
