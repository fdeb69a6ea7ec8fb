// sms_bench [MESSAGES=200000] [DELETED_PERCENT=30] [--keep]
//
// Writes a test backup (iOS 14 layout) whose "sms.db" (the iOS 13 schema, dates in nanoseconds)
// holds MESSAGES messages between the owner and 500 partners, then deletes DELETED_PERCENT of the
// messages (5 % of them with their partner's handle, the rest scattered), with secure_delete off.
// Then it scans the backup for SMS as the application does and times it against
//     sqlite3 sms.db "select * from message" > /dev/null
// Prints tab-separated lines: the counts, both times and their ratio. With --keep the backup
// folder stays (its path is printed) for scan_bench.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchRun.h"
#include "CScanManager.h"
#include "DbBuilder.h"

namespace {

constexpr int kPartners = 500;
constexpr int64_t kFirstDate = 567993600;  // 2019-01-01, seconds from 2001

std::string Guid(long n)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08lX-1111-4000-8000-%012ld", n, n);
    return buf;
}

struct SDatabase {
    long Messages = 0;
    long Deleted = 0;
};

SDatabase MakeDatabase(const std::string& path, long messages, int deletedPercent)
{
    DbBuilder builder = DbBuilder::FromSchema(path, "sms-ios13.sql", {.pageSize = 4096});
    sqlite3* db = builder.Handle();
    builder.Exec("BEGIN");
    sqlite3_stmt* handle = nullptr;
    bench::CheckSqlite(
        sqlite3_prepare_v2(db, "INSERT INTO handle (id, country, service) VALUES (?1, 'us', ?2)", -1, &handle, nullptr),
        db, "prepare");
    for (int i = 1; i <= kPartners; ++i) {
        const std::string id = "+1555" + std::to_string(1000000 + i);
        sqlite3_bind_text(handle, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(handle, 2, i % 3 ? "iMessage" : "SMS", -1, SQLITE_STATIC);
        bench::CheckSqlite(sqlite3_step(handle), db, "insert handle");
        sqlite3_reset(handle);
    }
    sqlite3_finalize(handle);

    sqlite3_stmt* message = nullptr;
    bench::CheckSqlite(
        sqlite3_prepare_v2(db,
                           "INSERT INTO message (guid, text, handle_id, service, account, date, date_read, "
                           "date_delivered, is_from_me, is_read, is_sent, is_delivered, is_finished) "
                           "VALUES (?1, ?2, ?3, ?4, 'e:owner@example.com', ?5, ?5, ?5, ?6, 1, ?6, 1, 1)",
                           -1, &message, nullptr),
        db, "prepare");
    for (long n = 1; n <= messages; ++n) {
        const int partner = 1 + static_cast<int>((n * 40503u) % kPartners);
        const std::string guid = Guid(n), text = bench::SampleText(n);
        sqlite3_bind_text(message, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(message, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(message, 3, partner);
        sqlite3_bind_text(message, 4, partner % 3 ? "iMessage" : "SMS", -1, SQLITE_STATIC);
        sqlite3_bind_int64(message, 5, (kFirstDate + n * 60) * 1000000000LL);
        sqlite3_bind_int(message, 6, static_cast<int>(n % 2));
        bench::CheckSqlite(sqlite3_step(message), db, "insert message");
        sqlite3_reset(message);
    }
    sqlite3_finalize(message);
    builder.Exec("COMMIT");

    // Every 20th partner's conversation goes with its handle (5 % of the messages); the rest of the
    // deleted share is scattered.
    const int scattered = deletedPercent <= 5 ? 0 : (deletedPercent - 5) * 1000 / 95;
    builder.Exec("BEGIN");
    builder.Run("DELETE FROM message WHERE handle_id % 20 = 0 OR (ROWID * 7919) % 1000 < ?1", {scattered});
    builder.Run("DELETE FROM handle WHERE ROWID % 20 = 0");
    builder.Exec("COMMIT");
    SDatabase result;
    result.Messages = static_cast<long>(builder.QueryInt("SELECT count(*) FROM message"));
    result.Deleted = messages - result.Messages;
    builder.Close();
    return result;
}
}  // namespace

int main(int argc, char** argv)
{
    bench::CConversationCounter<SCANTYPE_SMS> receiver;
    bench::SCategoryBench run;
    run.Count = 200000;
    run.Percent = 30;
    run.Usage = "[MESSAGES=200000] [DELETED_PERCENT=30] [--keep]";
    run.Mask = SCANTYPE_SMS;
    run.Make = [](BackupBuilder& backup, long messages, int deletedPercent) {
        const std::string built = backup.Parent() + "/sms-source.db";
        const SDatabase made = MakeDatabase(built, messages, deletedPercent);
        bench::SGenerated out;
        out.Database = backup.AddDeviceFileFrom("/var/mobile/Library/SMS/sms.db", built);
        std::remove(built.c_str());
        out.ReferenceSql = "select * from message";
        out.Counts = {{"messages_written", messages}, {"messages_deleted", made.Deleted}};
        return out;
    };
    run.Receiver = &receiver;
    run.PrintReceived = [&receiver] {
        std::printf("conversations\t%ld\n", receiver.Conversations);
        std::printf("SCANTYPE_SMS\t%ld\t%ld\n", receiver.Live, receiver.Deleted);
    };
    return bench::RunCategoryBench(argc, argv, run);
}
