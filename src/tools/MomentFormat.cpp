/*
 * Formats the date and time fields of a moment through ICU without converting them between time
 * zones. The public functions build a formatter for their style and hand it to the local format
 * function, which owns it and returns nothing if it is null.
 */
#include "tools/MomentFormat.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace {

std::optional<QString> format(QDateTime const& moment, std::unique_ptr<icu::DateFormat> formatter)
{
    if (!formatter)
        return std::nullopt;
    // Belongs with the next line: the fields are read as UTC and printed as GMT, so 14:30 at UTC+2
    // prints as 14:30. The formatter takes ownership, hence the clone of ICU's shared zone.
    formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    auto const wallClock = QDateTime(moment.date(), moment.time(), Qt::UTC).toMSecsSinceEpoch();
    icu::UnicodeString text;
    formatter->format(UDate(wallClock), text);
    return QString(reinterpret_cast<QChar const*>(text.getBuffer()), text.length());
}

}

std::optional<QString> MomentFormat::styled(QDateTime const& moment, Style dateStyle, Style timeStyle, icu::Locale const& locale)
{
    return format(moment, std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, locale)));
}

std::optional<QString> MomentFormat::sortableDate(QDateTime const& moment, icu::Locale const& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd"), locale, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return format(moment, std::move(formatter));
}

std::optional<QString> MomentFormat::islamicDate(QDateTime const& moment, icu::Locale const& locale)
{
    // A copy, because the keyword is set on the locale itself.
    icu::Locale islamic(locale);
    UErrorCode status = U_ZERO_ERROR;
    islamic.setKeywordValue("calendar", "islamic", status);
    if (U_FAILURE(status))
        return std::nullopt;
    return styled(moment, icu::DateFormat::kLong, icu::DateFormat::kNone, islamic);
}
