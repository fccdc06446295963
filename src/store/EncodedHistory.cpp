#include "store/EncodedHistory.h"

#include "store/PrettyJSONWriter.h"

#include <algorithm>

namespace {

// Big arrays are compared by identity: a copy kept here shares its buffer, and a change in
// place makes the clip's array leave that buffer, so the same buffer means the same bytes.
bool sameBytes(QByteArray const& a, QByteArray const& b)
{
    constexpr qsizetype comparedInFull = 4096;
    return a.size() == b.size() && (a.constData() == b.constData() || (a.size() <= comparedInFull && a == b));
}

bool sameClip(ClipboardItem const& a, ClipboardItem const& b)
{
    if (a.id() != b.id() || a.contentHash != b.contentHash || a.createdAt != b.createdAt || a.customName != b.customName
        || a.hotkeyID != b.hotkeyID || a.isLocked != b.isLocked || a.menuTitle != b.menuTitle
        || a.thumbnailData.has_value() != b.thumbnailData.has_value()
        || (a.thumbnailData && !sameBytes(*a.thumbnailData, *b.thumbnailData))
        || a.pasteboardData.size() != b.pasteboardData.size())
        return false;
    return std::equal(a.pasteboardData.begin(), a.pasteboardData.end(), b.pasteboardData.begin(),
        [](auto const& x, auto const& y) { return x.first == y.first && sameBytes(x.second, y.second); });
}

std::int64_t estimatedSize(ClipboardItem const& clip)
{
    std::int64_t payload = clip.thumbnailData ? clip.thumbnailData->size() : 0;
    for (auto const& [type, bytes] : clip.pasteboardData)
        payload += bytes.size() + type.size();
    return payload / 3 * 4 + 512;
}

} // namespace

std::vector<ClipSnapshot> snapshotOf(ClipboardStore::Clips const& clips)
{
    std::vector<ClipSnapshot> copies;
    copies.reserve(clips.size());
    for (auto const& clip : clips) {
        auto copy = ClipboardItem::restore(clip->id(), clip->pasteboardData, clip->menuTitle, clip->thumbnailData,
            clip->contentHash, clip->createdAt);
        copy->hotkeyID = clip->hotkeyID;
        copy->isLocked = clip->isLocked;
        copy->customName = clip->customName;
        copies.push_back(std::move(copy));
    }
    return copies;
}

EncodedHistory::Entry const* EncodedHistory::unchangedEntry(ClipboardItem const& clip) const
{
    auto found = m_entries.find(clip.id());
    return found != m_entries.end() && sameClip(*found->second.source, clip) ? &found->second : nullptr;
}

bool EncodedHistory::sameAsSaved(std::vector<ClipSnapshot> const& clips) const
{
    if (!m_known || clips.size() != m_savedOrder.size())
        return false;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->id() != m_savedOrder[i] || !unchangedEntry(*clips[i]))
            return false;
    return true;
}

std::vector<EncodedHistory::Piece> EncodedHistory::pieces(std::vector<ClipSnapshot> const& clips) const
{
    std::vector<Piece> result(clips.size());
    std::int64_t held = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (auto const* entry = unchangedEntry(*clips[i]); entry && !entry->encoded.empty()) {
            result[i] = entry->encoded;
            held += sizeOf(entry->encoded);
        }
    }
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (!result[i].empty())
            continue;
        auto size = estimatedSize(*clips[i]);
        if (held + size > budget)
            continue;
        result[i] = encode(*clips[i]);
        held += sizeOf(result[i]);
    }
    return result;
}

std::int64_t EncodedHistory::sizeOf(Piece const& piece)
{
    std::int64_t size = 0;
    for (auto const& part : piece)
        size += part.size();
    return size;
}

void EncodedHistory::remember(std::vector<ClipSnapshot> const& clips, std::vector<Piece> const& pieces)
{
    m_entries.clear();
    m_savedOrder.clear();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        m_entries[clips[i]->id()] = Entry {clips[i], i < pieces.size() ? pieces[i] : Piece()};
        m_savedOrder.push_back(clips[i]->id());
    }
    m_known = true;
}

void EncodedHistory::forget()
{
    m_entries.clear();
    m_savedOrder.clear();
    m_known = false;
}

EncodedHistory::Piece EncodedHistory::encode(ClipboardItem const& clip)
{
    return PrettyJSONWriter::element([&](PrettyJSONWriter& writer) { clip.writeJSON(writer); });
}

void EncodedHistory::stream(std::vector<ClipSnapshot> const& clips, std::vector<Piece> const& pieces,
    ClipboardStore::ContentSink const& sink)
{
    // Separators are a byte or two: gathered with what follows them into bigger pieces, so
    // that a history of short clips is not written a few bytes at a time.
    constexpr qsizetype gathered = 256 * 1024;
    QByteArray pending;
    pending.reserve(gathered + 4096);
    auto put = [&](char const* data, qsizetype size) {
        if (pending.size() + size > gathered) {
            if (!pending.isEmpty())
                sink(pending.constData(), std::size_t(pending.size()));
            pending.resize(0);
            if (size >= gathered) {
                sink(data, std::size_t(size));
                return;
            }
        }
        pending.append(data, size);
    };
    put("[", 1);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (i > 0)
            put(",", 1);
        auto const& piece = i < pieces.size() && !pieces[i].empty() ? pieces[i] : encode(*clips[i]);
        for (auto const& part : piece)
            put(part.constData(), part.size());
    }
    if (clips.empty())
        put("]", 1);
    else
        put("\n]", 2);
    if (!pending.isEmpty())
        sink(pending.constData(), std::size_t(pending.size()));
}
