#pragma once

#include "tools/ClipText.h"

#include <QString>

class ClipboardItem;
class Scheduler;

// Rewrites the text of one stored clip: e-mail quoting, indenting and wrapping, case,
// HTML styling and broken lines. Only the plain-text entry, the title and the hash change.
class TextTransformService {
public:
    using Completion = ClipText::Completion;

    explicit TextTransformService(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }

    // Titles the clip by the first line of the trimmed text.
    void replaceText(ClipboardItem& clip, QString const& text, Completion completion);
    // Each does nothing (and calls nothing) without the text it needs.
    void stripEmailComments(ClipboardItem& clip, Completion completion);
    void indentParagraphs(ClipboardItem& clip, Completion completion);
    void capitalize(ClipboardItem& clip, Completion completion);

    static QString stripEmailComments(QString text);
    static QString indentParagraphs(QString text);
    static QString wrapLines(QString const& text, qsizetype width);
    static QString removeStyles(QString text);
    // Re-flows broken lines into paragraphs.
    static QString quickParagraphs(QString text);

    static constexpr qsizetype wrapWidth = 80;

private:
    Scheduler& m_scheduler;
};
