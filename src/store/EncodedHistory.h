#pragma once

#include "store/ClipboardStore.h"

#include <QByteArray>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// What a save of the history is made from: copies of the clips taken on the main thread,
// sharing their data with the originals, so that later changes in place cannot reach them.
using ClipSnapshot = std::shared_ptr<ClipboardItem const>;
std::vector<ClipSnapshot> snapshotOf(ClipboardStore::Clips const& clips);

// The encoded clips of the last save, each with the copy it was made from. An unchanged
// clip is not encoded again; a history whose clips all match the last save, in the same
// order, is not encoded, hashed or written at all.
class EncodedHistory {
public:
    // One clip's element of the history file, in pieces; empty when not encoded.
    using Piece = std::vector<QByteArray>;

    // Encoded bytes held at most; beyond it, the oldest clips are encoded at each save.
    static constexpr std::int64_t budget = std::int64_t(256) << 20;

    bool sameAsSaved(std::vector<ClipSnapshot> const& clips) const;
    // Each clip's element of the history file, newest first: the cached ones, then fresh
    // ones while the budget lasts; an empty piece is encoded by the caller as it goes.
    std::vector<Piece> pieces(std::vector<ClipSnapshot> const& clips) const;
    void remember(std::vector<ClipSnapshot> const& clips, std::vector<Piece> const& pieces);
    void forget();

    static Piece encode(ClipboardItem const& clip);
    static std::int64_t sizeOf(Piece const& piece);
    // The history file from its pieces: the same bytes as ClipboardStore::historyContent.
    static void stream(std::vector<ClipSnapshot> const& clips, std::vector<Piece> const& pieces,
        ClipboardStore::ContentSink const& sink);

private:
    struct Entry {
        ClipSnapshot source;
        Piece encoded;
    };
    Entry const* unchangedEntry(ClipboardItem const& clip) const;

    std::map<QUuid, Entry> m_entries;
    std::vector<QUuid> m_savedOrder;
    // Whether the saved file is known to be the encoding of m_savedOrder.
    bool m_known = false;
};
