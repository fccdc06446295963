/*
 * Finds where user-perceived characters end in UTF-16 text, and from that counts, cuts and
 * measures it. The public functions go through advance, which steps over simple text one unit at a
 * time and hands the remainder to an ICU break iterator at the first spot where characters may
 * combine. Should no iterator be had, UTF-16 units are counted in place of characters.
 */
#include "tools/UserCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace {

// Below U+0300 no character combines with its neighbour, except CR LF.
bool isSimple(char16_t c) { return c < 0x300 && c != u'\r'; }

std::unique_ptr<icu::BreakIterator> characterBreaks(QStringView text, UText& utext)
{
    UErrorCode status = U_ZERO_ERROR;
    // Made on the first call and cloned from then on; a clone keeps its own text and position, so
    // iterators in use at once don't disturb one another.
    static std::unique_ptr<icu::BreakIterator> const prototype(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!prototype)
        return nullptr;
    std::unique_ptr<icu::BreakIterator> breaks(prototype->clone());
    utext_openUChars(&utext, reinterpret_cast<UChar const*>(text.utf16()), text.size(), &status);
    breaks->setText(&utext, status);
    return U_SUCCESS(status) ? std::move(breaks) : nullptr;
}

// The UTF-16 offset after `limit` characters, counting them into `counted`.
qsizetype advance(QStringView text, qsizetype limit, qsizetype& counted)
{
    counted = 0;
    qsizetype at = 0;
    // A unit is stepped over only if the next is simple too, since a mark would join it: with "e"
    // and U+0301 the e is left to ICU, and the pair counts as one.
    while (at < text.size() && counted < limit && isSimple(text[at].unicode())
        && (at + 1 == text.size() || isSimple(text[at + 1].unicode()))) {
        ++at;
        ++counted;
    }
    if (at == text.size() || counted == limit)
        return at;
    UText utext = UTEXT_INITIALIZER;
    auto breaks = characterBreaks(text.mid(at), utext);
    if (!breaks) {
        auto const rest = std::min(limit - counted, text.size() - at);
        counted += rest;
        return at + rest;
    }
    qsizetype offset = 0;
    for (int32_t next = breaks->next(); next != icu::BreakIterator::DONE && counted < limit; next = breaks->next()) {
        offset = next;
        ++counted;
    }
    utext_close(&utext);
    return at + offset;
}

}

qsizetype UserCharacters::count(QStringView text)
{
    qsizetype counted = 0;
    advance(text, text.size(), counted);
    return counted;
}

QString UserCharacters::prefix(QStringView text, qsizetype limit)
{
    // A character takes at least one UTF-16 unit, so a text of at most `limit` units cannot hold
    // more than `limit` characters.
    if (text.size() <= limit)
        return text.toString();
    qsizetype counted = 0;
    return text.left(advance(text, limit, counted)).toString();
}

qsizetype UserCharacters::firstLength(QStringView text)
{
    qsizetype counted = 0;
    return advance(text, 1, counted);
}
