/*
 * Formats the current time in several styles and can store a text or the time in a clip. Each
 * string reads the injected clock m_now afresh and leaves the formatting to MomentFormat; clip
 * changes go through replaceText().
 */
#include "tools/DateService.h"

#include "tools/MomentFormat.h"

using Style = icu::DateFormat;

void DateService::replaceText(ClipboardItem& clip, QString const& text, ClipText::Completion completion)
{
    ClipText::replace(clip, text, ClipText::Title::firstCharacters, m_scheduler, std::move(completion));
}

void DateService::insertTime(ClipboardItem& clip, ClipText::Completion completion)
{
    replaceText(clip, mediumTimeString(), std::move(completion));
}

QString DateService::islamicDateString() const
{
    // A moment that can't be formatted becomes an empty string, here and in the two methods below.
    return MomentFormat::islamicDate(m_now()).value_or(QString());
}

QString DateService::fullDateString() const
{
    return MomentFormat::styled(m_now(), Style::kFull, Style::kNone).value_or(QString());
}

QString DateService::mediumTimeString() const
{
    // kNone drops the date part, just as it drops the time in fullDateString().
    return MomentFormat::styled(m_now(), Style::kNone, Style::kMedium).value_or(QString());
}
