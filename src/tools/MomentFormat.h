#pragma once

#include <QDateTime>
#include <QString>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <optional>

// A moment in the user's locale and calendar. The wall-clock fields of the moment are
// formatted as they stand: the caller's moment already carries the user's time zone, and
// none of the styles shows a zone.
namespace MomentFormat {

using Style = icu::DateFormat::EStyle;

std::optional<QString> styled(QDateTime const& moment, Style dateStyle, Style timeStyle,
    icu::Locale const& locale = icu::Locale::getDefault());
// "yyyy-MM-dd" in the locale's calendar.
std::optional<QString> sortableDate(QDateTime const& moment, icu::Locale const& locale = icu::Locale::getDefault());
// The long date in the Islamic calendar.
std::optional<QString> islamicDate(QDateTime const& moment, icu::Locale const& locale = icu::Locale::getDefault());

}
