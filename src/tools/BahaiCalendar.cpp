/*
 * Turns a Gregorian date into a text of day, month name and year by counting days within the
 * Gregorian year. dateString() finds the day of the year, monthAndDay() splits it into a 1-based
 * month and day, and monthName() looks the month up.
 */
#include "tools/BahaiCalendar.h"

#include <array>

namespace {

constexpr std::array<char16_t const*, 20> monthNames {
    u"Sharaf", u"Sult\u00E1n", u"Mulk", u"Ayy\u00E1m-i-H\u00E1", u"Al\u00E1", u"Bah\u00E1", u"Jal\u00E1l",
    u"Jam\u00E1l", u"'A\u1E93amat", u"N\u00FAr", u"Ra\u1E25mat", u"Kalim\u00E1t", u"Kam\u00E1l", u"Asm\u00E1'",
    u"'Izzat", u"Mash\u00EDyyat", u"'Ilm", u"Qudrat", u"Qawl", u"Mas\u00E1'il",
};

constexpr std::array<int, 12> monthLengths {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int leapDay(int year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

}

QString BahaiCalendar::dateString(QDateTime const& moment, QTimeZone const& zone)
{
    return dateString(moment.toTimeZone(zone).date());
}

QString BahaiCalendar::dateString(QDate const& date)
{
    int const y = date.year();
    int const leap = leapDay(y);
    int n = date.day();
    for (int m = 1; m < date.month(); ++m)
        n += monthLengths[std::size_t(m - 1)] + (m == 2 ? leap : 0);
    auto const [month, day] = monthAndDay(n, 4 + leap);
    // March 21 is day 80, or 81 in a leap year. For March 21, 2023, 80 > 79 gives 2023 - 1844 + 1
    // = 180; the day before gives 179.
    int const year = y - 1844 + (n > 79 + leap ? 1 : 0);
    return QString::number(day) + QStringLiteral(". ") + monthName(month) + u' ' + QString::number(year);
}

BahaiCalendar::MonthAndDay BahaiCalendar::monthAndDay(int n, int k)
{
    if (n <= 56)
        return {n / 19 + 1, n % 19 + 1};
    if (n < 57 + k)
        return {4, n - 56};
    // Taking out the k intercalary days restores even steps of 19: day 61 with k = 4 leaves 57,
    // month 5 day 1. December 31 leaves 361, which wraps to month 1 day 1, and January 1 follows
    // as day 2.
    int const r = n - k;
    return {r <= 360 ? r / 19 + 2 : 1, r % 19 + 1};
}

QString BahaiCalendar::monthName(int month)
{
    if (month < 1 || month > int(monthNames.size()))
        return {};
    return QString::fromUtf16(monthNames[std::size_t(month - 1)]);
}
