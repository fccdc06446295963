#include "store/FoldedTextCache.h"

#include "model/ClipboardItem.h"
#include "store/ClipSearch.h"

#include <algorithm>
#include <cstring>

namespace {

// The entry plainText reads: the UTF-8 string, else the RTF; null when there is neither.
QByteArray const* textSource(ClipboardItem const& clip)
{
    auto const& data = clip.pasteboardData;
    auto it = data.find(PasteboardType::string);
    if (it == data.end())
        it = data.find(PasteboardType::rtf);
    return it == data.end() ? nullptr : &it->second;
}

bool sameBytes(bool hadSource, QByteArray const& a, QByteArray const* b)
{
    if (!b || !hadSource)
        return !b && !hadSource;
    if (a.size() != b->size())
        return false;
    // Shared buffers are never written in place, so one buffer is one content.
    return a.constData() == b->constData() || std::memcmp(a.constData(), b->constData(), size_t(a.size())) == 0;
}

std::optional<QByteArray> latin1Form(QString const& text)
{
    auto const* units = reinterpret_cast<char16_t const*>(text.utf16());
    if (std::any_of(units, units + text.size(), [](char16_t c) { return c > 0xFF; }))
        return std::nullopt;
    return text.toLatin1();
}

}

FoldedTextCache::Query::Query(QString folded) : text(std::move(folded)), latin1(latin1Form(text)) {}

void FoldedTextCache::Entry::Folded::set(QString text)
{
    latin1 = latin1Form(text);
    wide = latin1 ? QString() : std::move(text);
}

bool FoldedTextCache::Entry::Folded::contains(Query const& query) const
{
    if (!latin1)
        return wide.contains(query.text);
    // A character beyond one byte cannot be in a text that has none.
    if (!query.latin1)
        return false;
    if (query.latin1->isEmpty())
        return true;
    return memmem(latin1->constData(), size_t(latin1->size()), query.latin1->constData(), size_t(query.latin1->size())) != nullptr;
}

std::size_t FoldedTextCache::Entry::Folded::bytes() const
{
    return latin1 ? size_t(latin1->capacity()) : size_t(wide.capacity()) * sizeof(QChar);
}

FoldedTextCache::Entry& FoldedTextCache::entryFor(ClipboardItem const& clip)
{
    auto const* source = textSource(clip);
    auto [it, added] = m_entries.try_emplace(clip.contentHash);
    auto& entry = it->second;
    if (added || !sameBytes(entry.hasSource, entry.source, source)) {
        auto text = clip.plainText();
        entry.source = source ? *source : QByteArray();
        entry.hasSource = source != nullptr;
        entry.hasText = text.has_value();
        entry.foldedText.set(text ? foldedSearchText(*text) : QString());
    }
    if (added || entry.title != clip.menuTitle) {
        entry.title = clip.menuTitle;
        entry.foldedTitle.set(foldedSearchText(clip.menuTitle));
    }
    entry.reached = true;
    return entry;
}

bool FoldedTextCache::matches(ClipboardItem const& clip, Query const& query)
{
    auto const& entry = entryFor(clip);
    return entry.foldedTitle.contains(query) || (entry.hasText && entry.foldedText.contains(query));
}

std::function<bool(ClipboardItem const&, QString const&)> FoldedTextCache::matcher()
{
    auto query = std::make_shared<std::optional<Query>>();
    return [this, query](ClipboardItem const& clip, QString const& folded) {
        // searchClips hands over one string per search: its buffer tells it apart.
        if (!*query || (*query)->text.constData() != folded.constData() || (*query)->text.size() != folded.size())
            query->emplace(folded);
        return matches(clip, **query);
    };
}

void FoldedTextCache::sweep()
{
    std::erase_if(m_entries, [](auto const& pair) { return !pair.second.reached; });
    for (auto& [hash, entry] : m_entries)
        entry.reached = false;
}

std::size_t FoldedTextCache::foldedBytes() const
{
    std::size_t bytes = 0;
    for (auto const& [hash, entry] : m_entries)
        bytes += entry.foldedText.bytes() + entry.foldedTitle.bytes();
    return bytes;
}
