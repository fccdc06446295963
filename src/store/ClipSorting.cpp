#include "store/ClipSorting.h"

#include "store/ClipTitles.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>

namespace {

// One collator per locale, made again only when the user's locale changes.
icu::Collator* titleCollator()
{
    static std::unique_ptr<icu::Collator> collator;
    static std::string localeName;
    auto const& locale = icu::Locale::getDefault();
    if (!collator || localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale's tailoring orders by code point, capitals first: no use for a
        // comparison that ignores case.
        bool posix = std::string_view(locale.getName()) == "en_US_POSIX";
        collator.reset(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : locale, status));
        if (U_FAILURE(status))
            collator.reset();
        else
            collator->setStrength(icu::Collator::SECONDARY);
        localeName = locale.getName();
    }
    return collator.get();
}

icu::UnicodeString unicode(QString const& text)
{
    return icu::UnicodeString(reinterpret_cast<char16_t const*>(text.utf16()), int32_t(text.size()));
}

// The byte key whose plain order is the collator's order of the shown title.
std::string titleKey(ClipboardItem const& clip)
{
    auto title = shownClipTitle(clip);
    auto* collator = titleCollator();
    if (!collator) {
        auto folded = title.toCaseFolded().toUtf8();
        return std::string(folded.constData(), std::size_t(folded.size()));
    }
    auto text = unicode(title);
    std::string key(std::size_t(title.size()) * 4 + 16, '\0');
    auto length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    if (std::size_t(length) > key.size()) {
        key.resize(std::size_t(length));
        length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    // The key's own terminating zero is dropped so that keys compare as byte strings.
    key.resize(length > 0 ? std::size_t(length) - 1 : 0);
    return key;
}

std::int64_t slotKey(ClipboardItem const& clip)
{
    return clip.hotkeyID >= 0 ? clip.hotkeyID : std::numeric_limits<std::int64_t>::max();
}

// Sorts by a key computed once per clip, keeping the order of equal keys.
template<typename Key, typename MakeKey>
void stableSortByKey(ClipSorting::Clips& clips, MakeKey makeKey)
{
    std::vector<std::pair<Key, std::size_t>> keyed;
    keyed.reserve(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i)
        keyed.emplace_back(makeKey(*clips[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    ClipSorting::Clips sorted;
    sorted.reserve(clips.size());
    for (auto const& entry : keyed)
        sorted.push_back(std::move(clips[entry.second]));
    clips = std::move(sorted);
}

}

bool clipTitleAscending(ClipboardItem const& a, ClipboardItem const& b) { return titleKey(a) < titleKey(b); }

bool clipHotkeyThenTitleAscending(ClipboardItem const& a, ClipboardItem const& b)
{
    auto keyA = slotKey(a);
    auto keyB = slotKey(b);
    if (keyA != keyB)
        return keyA < keyB;
    return clipTitleAscending(a, b);
}

void sortClipsByTitle(ClipSorting::Clips& clips)
{
    stableSortByKey<std::string>(clips, [](ClipboardItem const& clip) { return titleKey(clip); });
}

void sortClipsByHotkeyThenTitle(ClipSorting::Clips& clips)
{
    using Key = std::pair<std::int64_t, std::string>;
    stableSortByKey<Key>(clips, [](ClipboardItem const& clip) { return Key(slotKey(clip), titleKey(clip)); });
}

void sortClipsByDate(ClipSorting::Clips& clips, DateOrder order)
{
    std::stable_sort(clips.begin(), clips.end(), [order](auto const& a, auto const& b) {
        return order == DateOrder::earlierFirst ? a->createdAt < b->createdAt : a->createdAt > b->createdAt;
    });
}
