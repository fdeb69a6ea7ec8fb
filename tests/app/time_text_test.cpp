#include "TimeText.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace {

// Sets the process time zone for the life of the object.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) : old_(qgetenv("TZ")), hadOld_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", tz);
    tzset();
  }
  ~TimeZone() {
    if (hadOld_) qputenv("TZ", old_); else qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray old_;
  bool hadOld_;
};

}  // namespace

TEST(TimeText, TwentyFourHourClockInLocalTime) {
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

TEST(TimeText, UserTimeZoneDecidesTheDay) {
  TimeZone east("CST-8");  // eight hours east of UTC, no daylight saving
  EXPECT_EQ(LocalTimeText(1462107845, TimePattern::DashSeconds), "2016-05-01 21:04:05");
  EXPECT_EQ(LocalTimeText(1462107845 + 3 * 3600, TimePattern::Day), "2016-05-02");
}

TEST(TimeText, NoDateShowsEmpty) {
  TimeZone utc("UTC0");
  for (qint64 t : {qint64(0), qint64(-1), qint64(-978307200), std::numeric_limits<qint64>::min(),
                   qint64(253402300800), std::numeric_limits<qint64>::max()}) {
    for (TimePattern p : {TimePattern::SlashSeconds, TimePattern::DashSeconds,
                          TimePattern::DashMinutes, TimePattern::Day}) {
      EXPECT_EQ(LocalTimeText(t, p), "") << t;
    }
  }
  EXPECT_EQ(LocalTimeText(253402300799, TimePattern::DashSeconds), "9999-12-31 23:59:59");
}

// Calendar events reach back to 1900: before 1970 they show their date (in the user's time zone),
// never 1970 and never an empty text; 0 is no date.
TEST(TimeText, EventTimesReachBackTo1900) {
  TimeZone east("CST-8");
  const struct {
    qint64 Time;
    const char* Text;
  } cases[] = {
      {-463017600, "1955-05-01 08:00:00"},   // 1955-05-01 00:00 UTC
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

TEST(TimeText, SlashDate) {
  EXPECT_EQ(SlashDateText(QDate(2017, 5, 10)), "2017/05/10");
  EXPECT_EQ(SlashDateText(QDate()), "");
}
