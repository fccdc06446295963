/*
 * Remembers what the last known history file holds, clip by clip, so that the next save encodes
 * only what changed. Snapshots go through parts, which picks for each clip old file bytes, held
 * bytes or a new encoding; write puts them out as one JSON array and reports where each element
 * landed; remember then replaces the old record. These steps share one index, so clips, parts and
 * placements must keep the same order and length. The same record lets sameBytesAsWritten prove a
 * file element by element without encoding it again.
 */
#include "store/EncodedHistory.h"

#include "store/PrettyJSONWriter.h"
#include "store/Sha256.h"
#include "store/StreamDigest.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Big arrays are compared by identity: a copy kept here shares its buffer, and a change in
// place makes the clip's array leave that buffer, so the same buffer means the same bytes.
bool sameBytes(QByteArray const& a, QByteArray const& b)
{
    constexpr qsizetype comparedInFull = 4096;
    // Two equal arrays of 5000 bytes in separate buffers count as different. That costs a new
    // encoding but never reuses wrong bytes.
    return a.size() == b.size() && (a.constData() == b.constData() || (a.size() <= comparedInFull && a == b));
}

// A match lets old encoded bytes stand for the clip, so a field that writeJSON puts out but this
// misses would be saved stale. A new saved field belongs here and in snapshotOf.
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
    // Only an estimate, made to decide whether encoding in memory is affordable: a payload of 3000
    // bytes counts as 4512.
    return payload / 3 * 4 + 512;
}

// Separators are a byte or two: gathered with what follows them into bigger pieces, so
// that a history of short clips is not written a few bytes at a time.
class Gathered {
public:
    // The sink is held by reference and must outlive this object. Nothing is flushed on
    // destruction, so the user has to call flush at the end.
    explicit Gathered(ClipboardStore::ContentSink const& sink) : m_sink(sink) { m_pending.reserve(size + 4096); }

    void put(char const* data, qsizetype length)
    {
        // Counted on arrival, so position() includes bytes still waiting in m_pending.
        m_position += length;
        // With 200 KiB pending, a piece of 100 KiB forces a flush and then waits itself; one of
        // 300 KiB goes straight to the sink after the flush, which keeps the order.
        if (m_pending.size() + length > size) {
            flush();
            if (length >= size) {
                m_sink(data, std::size_t(length));
                return;
            }
        }
        m_pending.append(data, length);
    }
    void flush()
    {
        if (!m_pending.isEmpty())
            m_sink(m_pending.constData(), std::size_t(m_pending.size()));
        m_pending.resize(0);
    }
    // Bytes that reached the file by another road.
    void skip(std::int64_t length) { m_position += length; }
    std::int64_t position() const { return m_position; }

private:
    static constexpr qsizetype size = 256 * 1024;
    ClipboardStore::ContentSink const& m_sink;
    QByteArray m_pending;
    std::int64_t m_position = 0;
};

constexpr char const* contentDigestPrefix = "parts:";

} // namespace

// The copies keep the state of this moment even if the live clips change later, and later serve as
// the source that sameClip compares against.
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

// Null means either an unknown id or a changed clip. The pointer leads into m_entries, so
// remember, rememberRead and forget invalidate it.
EncodedHistory::Entry const* EncodedHistory::unchangedEntry(ClipboardItem const& clip) const
{
    auto found = m_entries.find(clip.id());
    return found != m_entries.end() && sameClip(*found->second.source, clip) ? &found->second : nullptr;
}

bool EncodedHistory::sameAsSaved(std::vector<ClipSnapshot> const& clips) const
{
    // m_known tells a saved empty history from no knowledge at all. Order counts too: the same
    // clips rearranged are not the same file.
    if (!m_known || clips.size() != m_savedOrder.size())
        return false;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->id() != m_savedOrder[i] || !unchangedEntry(*clips[i]))
            return false;
    return true;
}

std::vector<EncodedHistory::Part> EncodedHistory::parts(std::vector<ClipSnapshot> const& clips, bool copying) const
{
    std::vector<Part> result(clips.size());
    // Placements are offsets into one particular file; without its digest there is no way to prove
    // that the file is still that one.
    copying = copying && !m_fileDigest.isEmpty();
    std::int64_t held = 0;
    // Pieces already held are counted first, so that new encodings in the second pass get only
    // what the budget has left.
    for (std::size_t i = 0; i < clips.size(); ++i) {
        auto const* entry = unchangedEntry(*clips[i]);
        if (!entry)
            continue;
        if (copying && entry->placed) {
            result[i].copied = entry->placed;
        } else if (!entry->encoded.empty()) {
            result[i].piece = entry->encoded;
            result[i].digest = entry->digest;
            held += sizeOf(entry->encoded);
        }
    }
    for (std::size_t i = 0; i < clips.size(); ++i) {
        auto& part = result[i];
        if (part.copied)
            continue;
        if (part.piece.empty()) {
            auto size = estimatedSize(*clips[i]);
            // The part stays empty, which tells write to encode this clip straight into the sink
            // instead of holding it in memory.
            if (size > heldElementAtMost || held + size > budget)
                continue;
            part.piece = encode(*clips[i]);
            part.encodedNow = true;
            held += sizeOf(part.piece);
        }
        if (part.digest.isEmpty())
            part.digest = digestOf(part.piece);
    }
    return result;
}

// The copy callback gets an offset and a length in the old file and must append those bytes to the
// same output that the sink feeds.
std::vector<EncodedHistory::Placement> EncodedHistory::write(std::vector<ClipSnapshot> const& clips, std::vector<Part> const& parts,
    ClipboardStore::ContentSink const& sink, Copy const& copy)
{
    std::vector<Placement> placed(clips.size());
    Gathered out(sink);
    out.put("[", 1);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (i > 0)
            out.put(",", 1);
        auto const& part = parts[i];
        if (part.copied) {
            // Clips that lay next to each other stay so: one copy for the whole run.
            auto last = i;
            // The 1 is the comma between neighbours. Elements at offset 1 with length 10 and at
            // offset 12 with length 5 form a run, copied as 16 bytes from offset 1, comma
            // included.
            while (last + 1 < clips.size() && parts[last + 1].copied
                && parts[last + 1].copied->offset == parts[last].copied->offset + parts[last].copied->length + 1)
                ++last;
            auto start = part.copied->offset;
            auto end = parts[last].copied->offset + parts[last].copied->length;
            // The copy bypasses the buffer, so bytes still pending would otherwise land after it.
            out.flush();
            copy(start, end - start);
            // Old offsets are shifted to the new start: if the run above begins at position 40,
            // its elements are placed at 40 and 51. This must come before skip, which moves the
            // position past the run.
            for (auto k = i; k <= last; ++k)
                placed[k] = {out.position() + parts[k].copied->offset - start, parts[k].copied->length, parts[k].copied->digest};
            out.skip(end - start);
            i = last;
            continue;
        }
        auto start = out.position();
        // The length and digest of a streamed clip are known only once it has gone through.
        if (part.piece.empty()) {
            auto digest = encodeThrough(*clips[i], [&](char const* data, std::size_t size) { out.put(data, qsizetype(size)); });
            placed[i] = {start, out.position() - start, digest};
            continue;
        }
        // Parts built by stream carry no digest, so it is computed here.
        placed[i] = {start, sizeOf(part.piece), part.digest.isEmpty() ? digestOf(part.piece) : part.digest};
        for (auto const& bytes : part.piece)
            out.put(bytes.constData(), bytes.size());
    }
    // sameBytesAsWritten expects exactly these brackets and commas, and placementsOf counts them;
    // a change here must be made there as well.
    if (clips.empty())
        out.put("]", 1);
    else
        out.put("\n]", 2);
    out.flush();
    return placed;
}

// Works out what write would return without writing anything. Lengths 10 and 5 give positions 1
// and 12: one byte for the opening bracket, one for the comma. A part left for streaming has no
// known length yet, so the whole answer is then empty.
std::optional<std::vector<EncodedHistory::Placement>> EncodedHistory::placementsOf(std::vector<Part> const& parts)
{
    std::vector<Placement> placed;
    placed.reserve(parts.size());
    std::int64_t position = 1;
    for (auto const& part : parts) {
        if (!placed.empty())
            position += 1;
        if (part.copied) {
            placed.push_back({position, part.copied->length, part.copied->digest});
        } else if (!part.piece.empty() && !part.digest.isEmpty()) {
            placed.push_back({position, sizeOf(part.piece), part.digest});
        } else {
            return std::nullopt;
        }
        position += placed.back().length;
    }
    return placed;
}

// Hashes the element digests in order, not the file's bytes, so copied elements need not be read.
// The prefix keeps the result apart from a plain hex digest, which proveByContent checks in
// another way.
QString EncodedHistory::contentDigest(std::vector<Placement> const& placements)
{
    Sha256 hash;
    for (auto const& placement : placements) {
        auto latin = placement.digest.toLatin1();
        hash.update(latin.constData(), std::size_t(latin.size()));
    }
    return QLatin1String(contentDigestPrefix) + hash.hexDigest();
}

bool EncodedHistory::isContentDigest(QString const& digest)
{
    return digest.startsWith(QLatin1String(contentDigestPrefix));
}

bool EncodedHistory::describes(QString const& fileDigest) const
{
    return m_known && !m_fileDigest.isEmpty() && m_fileDigest == fileDigest;
}

// Reads through to the end in buffers of 1 MiB, so the file is never held whole. The reader must
// return 0 at the end.
bool EncodedHistory::sameBytesAsWritten(std::function<std::size_t(char*, std::size_t)> const& read) const
{
    if (!m_known || m_fileDigest.isEmpty())
        return false;
    // The file as written: literal separators between the elements, each element known
    // by its length and digest.
    struct Span {
        QByteArray literal;
        std::int64_t length = 0;
        QString digest;
    };
    std::vector<Span> spans;
    spans.push_back({QByteArray("["), 1, {}});
    for (std::size_t i = 0; i < m_savedOrder.size(); ++i) {
        auto const& entry = m_entries.at(m_savedOrder[i]);
        // An element read without a known place has nothing to be compared with, so the file
        // cannot be proved.
        if (!entry.placed)
            return false;
        if (i > 0)
            spans.push_back({QByteArray(","), 1, {}});
        spans.push_back({{}, entry.placed->length, entry.placed->digest});
    }
    spans.push_back(m_savedOrder.empty() ? Span {QByteArray("]"), 1, {}} : Span {QByteArray("\n]"), 2, {}});

    // Both carry over from one read to the next, since a read may end inside an element or between
    // the two closing bytes.
    std::size_t span = 0;
    std::int64_t within = 0;
    auto hash = std::make_unique<Sha256>();
    std::vector<char> buffer(1 << 20);
    for (;;) {
        auto n = read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        char const* data = buffer.data();
        while (n > 0) {
            // Zero-length elements cannot occur: each holds at least its braces.
            if (span == spans.size())
                return false;
            auto const& s = spans[span];
            // Never goes past the end of a span: with 3 bytes of it missing and 8 at hand, 3 are
            // taken and 5 go to the next.
            auto take = std::size_t(std::min<std::int64_t>(s.length - within, std::int64_t(n)));
            if (!s.literal.isEmpty()) {
                if (std::memcmp(data, s.literal.constData() + within, take) != 0)
                    return false;
            } else {
                hash->update(data, take);
            }
            data += take;
            n -= take;
            within += std::int64_t(take);
            if (within == s.length) {
                // The exchange leaves a fresh hash for the next element while the finished one is
                // compared.
                if (s.literal.isEmpty() && std::exchange(hash, std::make_unique<Sha256>())->hexDigest() != s.digest)
                    return false;
                ++span;
                within = 0;
            }
        }
    }
    // A file that ended early leaves spans unmatched.
    return span == spans.size() && within == 0;
}

std::int64_t EncodedHistory::sizeOf(Piece const& piece)
{
    std::int64_t size = 0;
    for (auto const& part : piece)
        size += part.size();
    return size;
}

// The buffers are hashed as if joined, so how a piece is split does not affect its digest.
QString EncodedHistory::digestOf(Piece const& piece)
{
    Sha256 hash;
    for (auto const& part : piece)
        hash.update(part.constData(), std::size_t(part.size()));
    return hash.hexDigest();
}

void EncodedHistory::remember(std::vector<ClipSnapshot> const& clips, std::vector<Part> const& parts,
    std::vector<Placement> const& placements, QString const& fileDigest, bool keepPieces)
{
    m_entries.clear();
    m_savedOrder.clear();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        Entry entry {clips[i], {}, placements[i].digest, placements[i]};
        // A copied part has no bytes to keep. Without them a clip can still be reused through its
        // placement, by copying from the file.
        if (keepPieces && !parts[i].copied)
            entry.encoded = parts[i].piece;
        m_entries[clips[i]->id()] = std::move(entry);
        m_savedOrder.push_back(clips[i]->id());
    }
    m_known = true;
    m_fileDigest = fileDigest;
}

// For clips decoded from a file, so no encoded bytes are held. A clip without a placement still
// counts as unchanged in sameAsSaved, but parts cannot copy it and has it encoded anew.
void EncodedHistory::rememberRead(std::vector<ClipSnapshot> const& clips, std::vector<std::optional<Placement>> const& placements,
    QString const& fileDigest)
{
    m_entries.clear();
    m_savedOrder.clear();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        auto const& placed = placements[i];
        m_entries[clips[i]->id()] = Entry {clips[i], Piece(), placed ? placed->digest : QString(), placed};
        m_savedOrder.push_back(clips[i]->id());
    }
    m_known = true;
    m_fileDigest = fileDigest;
}

// Called once the saved files are deleted, so that no later save tries to copy from them or takes
// an empty history as already saved.
void EncodedHistory::forget()
{
    m_entries.clear();
    m_savedOrder.clear();
    m_known = false;
    m_fileDigest.clear();
}

std::int64_t EncodedHistory::heldBytes() const
{
    std::int64_t held = 0;
    for (auto const& [id, entry] : m_entries)
        held += sizeOf(entry.encoded);
    return held;
}

EncodedHistory::Piece EncodedHistory::encode(ClipboardItem const& clip)
{
    return PrettyJSONWriter::element([&](PrettyJSONWriter& writer) { clip.writeJSON(writer); });
}

QString EncodedHistory::encodeThrough(ClipboardItem const& clip, std::function<void(char const*, std::size_t)> const& sink)
{
    // This digest ends up in a Placement and is later compared with a Sha256 of the file's bytes,
    // so both must give the same text for the same bytes.
    StreamDigest digest;
    PrettyJSONWriter::element(
        [&](char const* data, std::size_t size) {
            digest.update(data, size);
            sink(data, size);
        },
        [&](PrettyJSONWriter& writer) { clip.writeJSON(writer); });
    return digest.hexDigest();
}

QString EncodedHistory::digestOfEncoding(ClipboardItem const& clip)
{
    return encodeThrough(clip, [](char const*, std::size_t) {});
}

void EncodedHistory::stream(std::vector<ClipSnapshot> const& clips, std::vector<Piece> const& pieces,
    ClipboardStore::ContentSink const& sink)
{
    std::vector<Part> parts(clips.size());
    // Pieces may be fewer than clips: a missing or empty one is encoded while writing. No part is
    // marked as copied, so the copy callback below is never called.
    for (std::size_t i = 0; i < clips.size() && i < pieces.size(); ++i)
        parts[i].piece = pieces[i];
    write(clips, parts, sink, [](std::int64_t, std::int64_t) {});
}
