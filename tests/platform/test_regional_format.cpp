// Guest-facing dates and times: the system's regional formats, or the Turkish ones where the
// environment names no region; and a day the time zone skipped the midnight of.
#include "platform/RegionalFormat.h"
#include "tests/support/QtPrinting.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Sets the three variables Qt reads the formats from; an empty value unsets one. The test
// process starts with LC_TIME=en_US.UTF-8 and puts that back.
class Environment
{
public:
    Environment(const char* all, const char* time, const char* lang)
    {
        set("LC_ALL", all);
        set("LC_TIME", time);
        set("LANG", lang);
    }
    ~Environment()
    {
        set("LC_ALL", "");
        set("LC_TIME", "en_US.UTF-8");
        set("LANG", "");
    }

private:
    static void set(const char* name, const char* value)
    {
        if (*value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
};

struct FormatCase
{
    const char* all;
    const char* time;
    const char* lang;
    const char* date;
    const char* clock;
};

TEST(RegionalFormatTest, WithoutARegionTheTurkishFormatsAreUsed)
{
    const FormatCase cases[] = {
        {"", "", "", "1.01.1991", "15:04:05"},
        {"", "", "C", "1.01.1991", "15:04:05"},
        {"", "", "POSIX", "1.01.1991", "15:04:05"},
        {"", "", "C.UTF-8", "1.01.1991", "15:04:05"},
        {"", "C.UTF-8", "en_US.UTF-8", "1.01.1991", "15:04:05"},
        {"C", "en_US.UTF-8", "en_US.UTF-8", "1.01.1991", "15:04:05"},
        // A region named in the environment keeps its own formats.
        {"", "en_US.UTF-8", "", "1/1/91", "3:04:05 PM"},
        {"", "en_US.UTF-8", "C", "1/1/91", "3:04:05 PM"},
        // The region changed back and forth: the formats follow each change.
        {"", "", "C.UTF-8", "1.01.1991", "15:04:05"},
        {"en_US.UTF-8", "", "", "1/1/91", "3:04:05 PM"},
        {"POSIX", "en_US.UTF-8", "", "1.01.1991", "15:04:05"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + c.all + " LC_TIME=" + c.time + " LANG=" + c.lang);
        Environment environment(c.all, c.time, c.lang);
        EXPECT_EQ(RegionalFormat::shortDate(QDate(1991, 1, 1)), QString::fromUtf8(c.date));
        EXPECT_EQ(RegionalFormat::longTime(QTime(15, 4, 5)), QString::fromUtf8(c.clock));
        EXPECT_EQ(RegionalFormat::traceTime(QTime(15, 4, 5)), QStringLiteral("15:04:05"));
    }
}

struct SeparatorCase
{
    const char* region;
    const char* trace;
    const char* clock;
};

// Qt reads the system's region once, when the process starts: CTest runs this test under two
// regions (tests/platform/CMakeLists.txt), whose time separators differ. A trace line keeps two
// digits for each part, with the region's separator between them.
TEST(RegionalFormatTest, TraceLinesTakeTheRegionsTimeSeparator)
{
    const SeparatorCase cases[] = {
        {"en_US.UTF-8", "09:04:05", "9:04:05 AM"},
        {"fi_FI.UTF-8", "09.04.05", "9.04.05"},
    };
    const QByteArray region = qgetenv("LC_TIME");
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [&region](const auto& entry) { return region == entry.region; });
    ASSERT_NE(c, std::end(cases)) << "started with LC_TIME=" << region.constData();
    const QTime nineOFour(9, 4, 5);
    {
        Environment environment("", c->region, "");
        EXPECT_EQ(RegionalFormat::traceTime(nineOFour), QString::fromUtf8(c->trace));
        EXPECT_EQ(RegionalFormat::longTime(nineOFour), QString::fromUtf8(c->clock));
    }
    {
        Environment environment("", "", "C.UTF-8");
        EXPECT_EQ(RegionalFormat::traceTime(nineOFour), QStringLiteral("09:04:05"));
        EXPECT_EQ(RegionalFormat::longTime(nineOFour), QStringLiteral("09:04:05"));
    }
    Environment environment("", c->region, "");
    EXPECT_EQ(RegionalFormat::traceTime(nineOFour), QString::fromUtf8(c->trace));
}

// Turkey's clocks went from midnight to one o'clock on 15 May 1964: that midnight never was in
// Istanbul, and a local date-time at it is no valid moment. A birth date is a day all the same.
TEST(RegionalFormatTest, ADayWhoseMidnightTheTimeZoneSkippedIsShownAsADate)
{
    Environment environment("", "", "C.UTF-8"); // the Turkish formats
    const QDateTime skipped(QDate(1964, 5, 15), QTime(0, 0));
    ASSERT_FALSE(skipped.isValid()) << "the time zone skips this midnight";

    EXPECT_EQ(RegionalFormat::dateTime(skipped), QStringLiteral("15.05.1964"));
    EXPECT_EQ(RegionalFormat::dateTime(QDateTime(QDate(1964, 5, 15), QTime(0, 30))),
              QStringLiteral("15.05.1964 00:30:00"));
    EXPECT_EQ(RegionalFormat::dateTime(QDateTime(QDate(1979, 11, 2), QTime(14, 30))),
              QStringLiteral("2.11.1979 14:30:00"));
    EXPECT_EQ(RegionalFormat::dateTime(QDateTime()), QString());
}

} // namespace
