/*
 * Shortens titles by counting user-perceived characters with an ICU break iterator, so the cut
 * does not separate a letter from its combining accent.
 */
#include "store/ClipTitles.h"

#include "model/ClipboardItem.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// The 57 kept characters and three dots make 60, so a shortened title is no longer than the
// longest one shown whole.
constexpr int longestShownTitle = 60;
constexpr int keptCharacters = 57;

icu::BreakIterator* characterBreaks()
{
    // Made once, on first use, and shared by later calls. Each call sets its own text on it, so
    // calls must not overlap. If creation fails, it stays null for good.
    static std::unique_ptr<icu::BreakIterator> const breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return breaks.get();
}

}

QString shortenedTitle(QString const& title)
{
    // A cluster takes at least one UTF-16 unit, so a short string needs no counting.
    if (title.size() <= longestShownTitle)
        return title;
    auto* breaks = characterBreaks();
    // Without an iterator, length and cut are counted in UTF-16 units.
    if (!breaks)
        return title.size() > longestShownTitle ? title.left(keptCharacters) + QStringLiteral("...") : title;
    icu::UnicodeString text(false, reinterpret_cast<char16_t const*>(title.utf16()), int32_t(title.size()));
    breaks->setText(text);
    int32_t cut = 0;
    int count = 0;
    // Boundary 57 is remembered as the cut, but used only once a 61st character turns up. A title
    // of exactly 60 characters in more than 60 units reaches DONE and is returned whole.
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) {
        ++count;
        if (count == keptCharacters)
            cut = at;
        if (count > longestShownTitle)
            return title.left(cut) + QStringLiteral("...");
    }
    return title;
}

QString shownClipTitle(ClipboardItem const& clip) { return shortenedTitle(clip.displayTitle()); }
