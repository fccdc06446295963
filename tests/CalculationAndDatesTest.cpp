/*
 * Checks the tools that turn a clip's text into a calculation result or a date. The formatting
 * functions are tested with tables of input and exact output, among them leap years, refused
 * expressions and locale differences. The two services change a clip during the call but report
 * completion through the scheduler, so a callback counter moves only after runPending. Clock, time
 * zone and locale are fixed by the tests wherever the result depends on them.
 */
#include "tools/BahaiCalendar.h"
#include "tools/CalculationService.h"
#include "tools/DateService.h"
#include "tools/MomentFormat.h"

#include "model/ClipboardItem.h"
#include "support/ManualScheduler.h"
#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <QTimeZone>

// The input is kept unchanged, newline and spaces included, and " = " with the value is appended.
// Values have at most twelve significant digits: 123456789012 just fits, the sixteen digits of
// 1000000000000000 turn into 1e+15, and the binary error of 0.1+0.2 is rounded away.
TEST(Calculation, StoresTheExpressionAndItsValueInTwelveDigits)
{
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // The refused inputs mark the limits of the grammar: a decimal point needs a digit on both
    // sides, exponents and function names are unknown, and only the ASCII minus counts. Division
    // by zero has no value. Parentheses nested 100,000 deep are refused even when balanced, so
    // depth must end in a refusal and not in an exhausted stack.
    Case const cases[] {
        {"2+2\n", "2+2\n = 4"},
        {"1/3", "1/3 = 0.333333333333"},
        {"1000000000000000", "1000000000000000 = 1e+15"},
        {"123456789012", "123456789012 = 123456789012"},
        {"0.1+0.2", "0.1+0.2 = 0.3"},
        {"0.00001", "0.00001 = 1e-05"},
        {"7/2", "7/2 = 3.5"},
        {"--3", "--3 = 3"},
        {"2*-3", "2*-3 = -6"},
        {" (((1))) ", " (((1)))  = 1"},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"1e3", std::nullopt},
        {"\u22123", std::nullopt},
        {"1/0", std::nullopt},
        {"sqrt(4)", std::nullopt},
        {QString(100'000, u'('), std::nullopt},
        {QString(100'000, u'(') + "1" + QString(100'000, u')'), std::nullopt},
    };
    // The label is cut to 30 characters so that a failure in the deeply nested cases does not
    // print 200,001 of them.
    for (auto const& c : cases)
        EXPECT_EQ(CalculationService::calculation(c.text), c.expected) << c.text.left(30).toStdString();
}

TEST(Calculation, ChangesAClipOnlyWhenItsPlainTextHasAValue)
{
    ManualScheduler scheduler;
    CalculationService service(scheduler);
    int completions = 0;
    // Its title reads as a sum, but it holds no plain text. The title is not used as a source, so
    // the clip stays unchanged.
    auto rtfOnly = ClipboardItem::create({{PasteboardType::rtf, "{\\rtf1 2+2}"}}, "2+2", std::nullopt);
    auto words = ClipboardItem::create({{PasteboardType::string, "two"}}, "two", std::nullopt);
    auto sum = ClipboardItem::create({{PasteboardType::string, "2+2\n"}}, "2+2", std::nullopt);
    for (auto const& clip : {rtfOnly, words, sum})
        service.calculate(*clip, [&] { ++completions; });
    EXPECT_FALSE(rtfOnly->pasteboardString());
    EXPECT_EQ(words->pasteboardString(), "two");
    EXPECT_EQ(sum->pasteboardString(), "2+2\n = 4");
    EXPECT_EQ(sum->menuTitle, "2+2\n = 4");
    scheduler.runPending();
    // Three calls give one completion: clips without a value never report, so a caller must not
    // wait for the callback.
    EXPECT_EQ(completions, 1);
}

TEST(BadiCalendar, DatesOfTheFixedScheme)
{
    struct Case {
        QDate date;
        QString expected;
    };
    // The year starts on 21 March and has months of 19 days. 31 December is day 286 = 15 × 19 + 1,
    // hence the first day of the sixteenth month. The days from 26 February to 1 March stand
    // outside the months: four of them, or five in a leap year, so 1 March is the fifth in 2000
    // and the fourth in 2100.
    Case const cases[] {
        {{2026, 2, 26}, "1. Ayy\u00E1m-i-H\u00E1 182"},
        {{2026, 3, 1}, "4. Ayy\u00E1m-i-H\u00E1 182"},
        {{2026, 3, 2}, "1. Al\u00E1 182"},
        {{2026, 3, 20}, "19. Al\u00E1 182"},
        {{2026, 3, 21}, "1. Bah\u00E1 183"},
        {{2026, 12, 15}, "4. Mas\u00E1'il 183"},
        {{2026, 12, 31}, "1. Sharaf 183"},
        {{2027, 1, 1}, "2. Sharaf 183"},
        {{2028, 2, 29}, "4. Ayy\u00E1m-i-H\u00E1 184"},
        {{2028, 3, 1}, "5. Ayy\u00E1m-i-H\u00E1 184"},
        {{2028, 3, 2}, "1. Al\u00E1 184"},
        {{2028, 3, 20}, "19. Al\u00E1 184"},
        {{2028, 3, 21}, "1. Bah\u00E1 185"},
        {{2027, 1, 18}, "19. Sharaf 183"},
        {{2027, 1, 19}, "1. Sult\u00E1n 183"},
        {{2027, 2, 25}, "19. Mulk 183"},
        {{2028, 2, 25}, "19. Mulk 184"},
        {{2027, 12, 30}, "19. Mas\u00E1'il 184"},
        {{2028, 12, 30}, "19. Mas\u00E1'il 185"},
        {{2028, 12, 31}, "1. Sharaf 185"},
        {{2000, 2, 29}, "4. Ayy\u00E1m-i-H\u00E1 156"},
        {{2000, 3, 1}, "5. Ayy\u00E1m-i-H\u00E1 156"},
        {{2000, 3, 21}, "1. Bah\u00E1 157"},
        {{2100, 3, 1}, "4. Ayy\u00E1m-i-H\u00E1 256"},
        {{2100, 3, 21}, "1. Bah\u00E1 257"},
        {{2026, 5, 20}, "'A\u1E93amat"},
        {{2026, 7, 9}, "Ra\u1E25mat"},
    };
    for (auto const& c : cases) {
        auto const text = BahaiCalendar::dateString(c.date);
        // An expectation with a space is a complete date and must match exactly. One without is
        // just a month name, and the day and year around it are left open.
        if (c.expected.contains(u' '))
            EXPECT_EQ(text, c.expected) << c.date.toString(Qt::ISODate).toStdString();
        else
            EXPECT_TRUE(text.contains(c.expected)) << c.date.toString(Qt::ISODate).toStdString() << " " << text.toStdString();
    }
}

TEST(BadiCalendar, TakesTheDayInTheUsersZone)
{
    // This moment is 08:30 on 21 March in Tokyo and 19:30 on 20 March in New York. New year falls
    // between the two, so day, month and year all depend on the zone.
    QDateTime const moment(QDate(2026, 3, 20), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(BahaiCalendar::dateString(moment, QTimeZone("Asia/Tokyo")), "1. Bah\u00E1 183");
    EXPECT_EQ(BahaiCalendar::dateString(moment, QTimeZone("America/New_York")), "19. Al\u00E1 182");
}

TEST(Dates, StylesFollowTheInjectedClockAndLocale)
{
    ManualScheduler scheduler;
    QDateTime const now(QDate(2026, 3, 7), QTime(9, 5, 3), QTimeZone("Asia/Tokyo"));
    DateService dates(scheduler, [&] { return now; });
    {
        ScopedLocale english("en_US");
        EXPECT_EQ(dates.fullDateString(), "Saturday, March 7, 2026");
        EXPECT_EQ(MomentFormat::styled(now, icu::DateFormat::kLong, icu::DateFormat::kNone), "March 7, 2026");
        // The space before AM is the narrow no-break space U+202F from ICU's locale data; an
        // ordinary space would not match.
        EXPECT_EQ(dates.mediumTimeString(), "9:05:03\u202FAM");
        EXPECT_TRUE(dates.islamicDateString().endsWith(" AH")) << dates.islamicDateString().toStdString();
        EXPECT_TRUE(dates.islamicDateString().contains("1447")) << dates.islamicDateString().toStdString();
    }
    {
        ScopedLocale thai("th_TH");
        // The Thai locale counts in the Buddhist calendar, 543 years ahead: 2026 becomes 2569.
        // Even the sortable form follows the locale's calendar.
        EXPECT_EQ(MomentFormat::sortableDate(now), "2569-03-07");
    }
    {
        // The service that answered in English is asked again, so a format kept from the first
        // call would fail here.
        ScopedLocale german("de_DE");
        EXPECT_EQ(dates.fullDateString(), "Samstag, 7. M\u00E4rz 2026");
    }
}

TEST(Dates, InsertTimeReplacesOnlyTheTextOfAnArchivedClip)
{
    ScopedLocale english("en_US");
    ManualScheduler scheduler;
    DateService dates(scheduler, [] { return QDateTime(QDate(2026, 3, 7), QTime(21, 0, 0)); });
    auto clip = ClipboardItem::create({{PasteboardType::string, "old"}, {PasteboardType::png, "png"}}, "old", std::nullopt);
    clip->hotkeyID = 3;
    clip->isLocked = true;
    auto const id = clip->id();
    int completions = 0;
    dates.insertTime(*clip, [&] { ++completions; });
    EXPECT_EQ(clip->pasteboardString(), "9:00:00\u202FPM");
    EXPECT_EQ(clip->menuTitle, "9:00:00\u202FPM");
    EXPECT_EQ(clip->pasteboardData.at(PasteboardType::png), "png");
    EXPECT_EQ(clip->hotkeyID, 3);
    EXPECT_TRUE(clip->isLocked);
    EXPECT_EQ(clip->id(), id);
    // The text has already changed, but the completion is still queued. A caller may read the clip
    // at once, yet gets its callback only when the scheduler runs.
    EXPECT_EQ(completions, 0);
    scheduler.runPending();
    EXPECT_EQ(completions, 1);
}
