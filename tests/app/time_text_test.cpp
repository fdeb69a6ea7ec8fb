#include "TimeText.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <vector>

namespace {

// Sets the process time zone for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* tz) : old_(qgetenv("TZ")), hadOld_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~TimeZone()
    {
        if (hadOld_) qputenv("TZ", old_);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray old_;
    bool hadOld_;
};

}  // namespace

TEST(TimeText, TwentyFourHourClockInLocalTime)
{
    TimeZone utc("UTC0");
    const qint64 afternoon = 1462107845;  // 2016-05-01 13:04:05 UTC
    EXPECT_EQ(LocalTimeText(afternoon, TimePattern::SlashSeconds), "2016/05/01 13:04:05");
    EXPECT_EQ(LocalTimeText(afternoon, TimePattern::DashSeconds), "2016-05-01 13:04:05");
    EXPECT_EQ(LocalTimeText(afternoon, TimePattern::DashMinutes), "2016-05-01 13:04");
    EXPECT_EQ(LocalTimeText(afternoon, TimePattern::Day), "2016-05-01");
    // 01:04:05 and 13:04:05 read differently.
    EXPECT_EQ(LocalTimeText(afternoon - 12 * 3600, TimePattern::DashSeconds), "2016-05-01 01:04:05");
    EXPECT_EQ(LocalTimeText(1, TimePattern::DashSeconds), "1970-01-01 00:00:01");
}

TEST(TimeText, UserTimeZoneDecidesTheDay)
{
    TimeZone east("CST-8");  // eight hours east of UTC, no daylight saving
    EXPECT_EQ(LocalTimeText(1462107845, TimePattern::DashSeconds), "2016-05-01 21:04:05");
    EXPECT_EQ(LocalTimeText(1462107845 + 3 * 3600, TimePattern::Day), "2016-05-02");
}

TEST(TimeText, NoDateShowsEmpty)
{
    TimeZone utc("UTC0");
    for (qint64 t : {qint64(0), qint64(-1), qint64(-978307200), std::numeric_limits<qint64>::min(),
                     qint64(253402300800), std::numeric_limits<qint64>::max()}) {
        for (TimePattern p :
             {TimePattern::SlashSeconds, TimePattern::DashSeconds, TimePattern::DashMinutes, TimePattern::Day}) {
            EXPECT_EQ(LocalTimeText(t, p), "") << t;
        }
    }
    EXPECT_EQ(LocalTimeText(253402300799, TimePattern::DashSeconds), "9999-12-31 23:59:59");
}

// Calendar events reach back to 1900: before 1970 they show their date (in the user's time zone),
// never 1970 and never an empty text; 0 is no date.
TEST(TimeText, EventTimesReachBackTo1900)
{
    TimeZone east("CST-8");
    const struct {
        qint64 Time;
        const char* Text;
    } cases[] = {
        {-463017600, "1955-05-01 08:00:00"},  // 1955-05-01 00:00 UTC
        {-3601, "1970-01-01 06:59:59"},
        {-2208988800, "1900-01-01 08:00:00"},  // 1900-01-01 00:00 UTC
        {803208600, "1995-06-15 17:30:00"},
        {1462107845, "2016-05-01 21:04:05"},
        {0, ""},
        {-2209039201, ""},  // before 1900 anywhere
        {253402300800, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EventTimeText(c.Time, TimePattern::DashSeconds), c.Text) << c.Time;
    EXPECT_EQ(EventTimeText(-463017600, TimePattern::Day), "1955-05-01");
}

// A floating time (an all-day event's day) shows as written in every zone, west and east of UTC,
// in both kinds of record time; an instant of the same seconds moves with the zone.
TEST(TimeText, FloatingTimesShowAsWrittenInEveryZone)
{
    const qint64 day = 1417046400;       // 2014-11-27 00:00:00 as written
    const qint64 birthday = -463017600;  // 1955-05-01 00:00:00 as written
    const struct {
        const char* Zone;
        const char* Instant;  // `day` as an instant
    } zones[] = {{"EST5EDT,M3.2.0,M11.1.0", "2014-11-26 19:00:00"},
                 {"UTC0", "2014-11-27 00:00:00"},
                 {"JST-9", "2014-11-27 09:00:00"},
                 {"<+14>-14", "2014-11-27 14:00:00"},
                 {"<-12>12", "2014-11-26 12:00:00"}};
    for (const auto& z : zones) {
        TimeZone zone(z.Zone);
        EXPECT_EQ(LocalTimeText(day, TimePattern::DashSeconds, true), "2014-11-27 00:00:00") << z.Zone;
        EXPECT_EQ(LocalTimeText(day + 86399, TimePattern::DashMinutes, true), "2014-11-27 23:59") << z.Zone;
        EXPECT_EQ(EventTimeText(day, TimePattern::DashSeconds, true), "2014-11-27 00:00:00") << z.Zone;
        EXPECT_EQ(EventTimeText(birthday, TimePattern::DashSeconds, true), "1955-05-01 00:00:00") << z.Zone;
        EXPECT_EQ(LocalTimeText(day, TimePattern::DashSeconds), z.Instant) << z.Zone;
        EXPECT_EQ(EventTimeText(day, TimePattern::DashSeconds), z.Instant) << z.Zone;
        EXPECT_EQ(LocalTimeText(0, TimePattern::DashSeconds, true), "") << z.Zone;
        EXPECT_EQ(EventTimeText(0, TimePattern::DashSeconds, true), "") << z.Zone;
    }
}

// A pass's texts are those of LocalTimeText, time by time: in zones with and without daylight
// saving (whole, half-hour and fourteen-hour offsets, both hemispheres), every 20 minutes through
// the days around the changes of 2016 and of 2050 (past the 32-bit time), at the ends of the range
// and outside it, in every pattern.
TEST(TimeText, APassGivesTheTextsOfSingleTimes)
{
    const char* zones[] = {"UTC0",
                           "CST-8",
                           "EST5EDT,M3.2.0,M11.1.0",
                           "NZST-12NZDT,M9.5.0,M4.1.0/3",
                           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                           "NST3:30NDT,M3.2.0,M11.1.0",
                           "<+14>-14",
                           "<-12>12"};
    std::vector<qint64> times = {std::numeric_limits<qint64>::min(),
                                 -1,
                                 0,
                                 1,
                                 59,
                                 86399,
                                 1462107845,
                                 2145916799,
                                 2145916800,
                                 253402300799,
                                 253402300800};
    // 2016-03-10, 2016-04-01, 2016-09-22, 2016-11-03 and 2050-03-07, 00:00 UTC: four days from each.
    for (const qint64 start :
         {qint64(1457568000), qint64(1459468800), qint64(1474502400), qint64(1478131200), qint64(2530224000)}) {
        for (qint64 t = start; t < start + 4 * 86400; t += 1200) times.push_back(t);
    }
    for (const char* zone : zones) {
        TimeZone tz(zone);
        for (TimePattern p :
             {TimePattern::SlashSeconds, TimePattern::DashSeconds, TimePattern::DashMinutes, TimePattern::Day}) {
            const LocalTimeTexts pass(p);
            for (const qint64 t : times) ASSERT_EQ(pass(t), LocalTimeText(t, p)) << zone << " " << t;
        }
    }
}

TEST(TimeText, SlashDate)
{
    EXPECT_EQ(SlashDateText(QDate(2017, 5, 10)), "2017/05/10");
    EXPECT_EQ(SlashDateText(QDate()), "");
}
