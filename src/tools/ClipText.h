#pragma once

#include <QString>
#include <QStringView>

#include <functional>

class ClipboardItem;
class Scheduler;

// Storing a new text into a clip: only its plain-text entry, its title and its hash change.
namespace ClipText {

enum class Title {
    // The first 60 characters of the text as it stands.
    firstCharacters,
    // The first 60 characters of the first line of the trimmed text.
    firstLineOfTrimmed,
};

using Completion = std::function<void()>;

void store(ClipboardItem& clip, QString const& text, Title title);
// Stores the text, then queues the completion on the main queue (never run inside).
void replace(ClipboardItem& clip, QString const& text, Title title, Scheduler& scheduler, Completion completion);

// Without white space and line breaks at either end.
QStringView trimmed(QStringView text);
bool isWhiteSpaceOrLineBreak(char32_t c);

}
