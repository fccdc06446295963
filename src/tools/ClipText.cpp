/*
 * Puts a new text into a clip and keeps the title and content hash in step with it. replace() does
 * this through store() and then posts the completion; the trimming and line helpers work on views
 * into the caller's text and copy nothing.
 */
#include "tools/ClipText.h"

#include "model/ClipboardItem.h"
#include "platform/Scheduler.h"
#include "tools/UserCharacters.h"

#include <unicode/uchar.h>

namespace {

constexpr qsizetype titleCharacters = 60;

bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QStringView firstLine(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isLineBreak(text[i].unicode()))
            return text.left(i);
    return text;
}

}

bool ClipText::isWhiteSpaceOrLineBreak(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

QStringView ClipText::trimmed(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    // Testing single UTF-16 units is enough: all Unicode white space lies outside the surrogates,
    // so no pair is split.
    while (begin < end && isWhiteSpaceOrLineBreak(text[begin].unicode()))
        ++begin;
    while (end > begin && isWhiteSpaceOrLineBreak(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

void ClipText::store(ClipboardItem& clip, QString const& text, Title title)
{
    clip.pasteboardData[PasteboardType::string] = text.toUtf8();
    // Trimming comes before the line is cut, or a text with leading blank lines would get an empty
    // title.
    auto const titled = title == Title::firstCharacters ? QStringView(text) : firstLine(trimmed(text));
    clip.menuTitle = UserCharacters::prefix(titled, titleCharacters);
    // Must follow the change to pasteboardData, from which the hash is computed.
    clip.contentHash = ClipboardItem::computeContentHash(clip.pasteboardData);
}

void ClipText::replace(ClipboardItem& clip, QString const& text, Title title, Scheduler& scheduler, Completion completion)
{
    store(clip, text, title);
    if (completion)
        scheduler.post(std::move(completion));
}
