#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

// The Badí' date by a fixed scheme: the year and month 6 begin on March 21, the
// intercalary days are February 26 to March 1.
class BahaiCalendar {
public:
    struct MonthAndDay {
        int month;
        int day;
        bool operator==(MonthAndDay const&) const = default;
    };

    // The Gregorian day of the moment in the given zone (the user's by default).
    static QString dateString(QDateTime const& moment, QTimeZone const& zone = QTimeZone::systemTimeZone());
    static QString dateString(QDate const& date);
    static MonthAndDay monthAndDay(int dayOfYear, int intercalaryDays);
    static QString monthName(int month);
};
