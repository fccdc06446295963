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
    if (clips.size() != m_savedOrder.size())
        return false;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->id() != m_savedOrder[i] || !unchangedEntry(*clips[i]))
            return false;
    return true;
}

std::vector<QByteArray> EncodedHistory::pieces(std::vector<ClipSnapshot> const& clips) const
{
    std::vector<QByteArray> result(clips.size());
    std::int64_t held = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (auto const* entry = unchangedEntry(*clips[i]); entry && !entry->encoded.isNull()) {
            result[i] = entry->encoded;
            held += entry->encoded.size();
        }
    }
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (!result[i].isNull())
            continue;
        auto size = estimatedSize(*clips[i]);
        if (held + size > budget)
            continue;
        result[i] = encode(*clips[i]);
        held += result[i].size();
    }
    return result;
}

void EncodedHistory::remember(std::vector<ClipSnapshot> const& clips, std::vector<QByteArray> const& pieces)
{
    m_entries.clear();
    m_savedOrder.clear();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        m_entries[clips[i]->id()] = Entry {clips[i], i < pieces.size() ? pieces[i] : QByteArray()};
        m_savedOrder.push_back(clips[i]->id());
    }
}

void EncodedHistory::forget()
{
    m_entries.clear();
    m_savedOrder.clear();
}

QByteArray EncodedHistory::encode(ClipboardItem const& clip)
{
    return PrettyJSONWriter::element([&](PrettyJSONWriter& writer) { clip.writeJSON(writer); });
}

void EncodedHistory::stream(std::vector<ClipSnapshot> const& clips, std::vector<QByteArray> const& pieces,
    ClipboardStore::ContentSink const& sink)
{
    // Separators are a byte or two: gathered with what follows them into pieces of about a
    // mebibyte, so that a history of short clips is not written a few bytes at a time.
    constexpr qsizetype gathered = 1024 * 1024;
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
        auto const& piece = i < pieces.size() && !pieces[i].isNull() ? pieces[i] : encode(*clips[i]);
        put(piece.constData(), piece.size());
    }
    if (clips.empty())
        put("]", 1);
    else
        put("\n]", 2);
    if (!pending.isEmpty())
        sink(pending.constData(), std::size_t(pending.size()));
}
