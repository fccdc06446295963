#pragma once

#include "tools/ClipText.h"

#include <QString>
#include <QStringList>

class ClipboardItem;
class Scheduler;

// Replaces a clip's text by what it contains: its e-mail addresses, its link-like runs,
// or its word counts. Only the plain-text entry, the title and the hash change.
class ExtractionService {
public:
    using Completion = ClipText::Completion;

    explicit ExtractionService(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }

    // Titles the clip by the first 60 characters of the text as it stands.
    void replaceText(ClipboardItem& clip, QString const& text, Completion completion);
    // Each does nothing (and calls nothing) for a clip without text.
    void extractEmailAddresses(ClipboardItem& clip, Completion completion);
    void extractURLs(ClipboardItem& clip, Completion completion);
    void countWords(ClipboardItem& clip, Completion completion);

    // Lower-cased, distinct, in code-point order, one per line.
    static QString emailAddresses(QString const& text);
    // The runs of link characters around full stops, in the order they appear.
    static QStringList linkRuns(QString const& text);
    // Sorted case-insensitively, each followed by a line feed, a run equal to the one
    // before it left out.
    static QString urlList(QString const& text);
    static QString wordStatistics(QString text);

private:
    Scheduler& m_scheduler;
};
