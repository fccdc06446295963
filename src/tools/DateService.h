#pragma once

#include "tools/ClipText.h"

#include <QDateTime>
#include <QString>

#include <functional>

class ClipboardItem;
class Scheduler;

// Dates and times for clips and selections, in the user's locale, calendar and zone.
class DateService {
public:
    using Clock = std::function<QDateTime()>;

    explicit DateService(Scheduler& scheduler, Clock now = &QDateTime::currentDateTime)
        : m_scheduler(scheduler)
        , m_now(std::move(now))
    {
    }

    // Titles the clip by the first 60 characters of the text as it stands.
    void replaceText(ClipboardItem& clip, QString const& text, ClipText::Completion completion);
    // Replaces the clip's text by the time now, medium style.
    void insertTime(ClipboardItem& clip, ClipText::Completion completion);

    QString islamicDateString() const;
    QString fullDateString() const;
    QString mediumTimeString() const;
    QDateTime now() const { return m_now(); }

private:
    Scheduler& m_scheduler;
    Clock m_now;
};
