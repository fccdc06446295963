#pragma once

#include "store/ClipboardStore.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Sha256;

// What a save of the history is made from: copies of the clips taken on the main thread,
// sharing their data with the originals, so that later changes in place cannot reach them.
using ClipSnapshot = std::shared_ptr<ClipboardItem const>;
std::vector<ClipSnapshot> snapshotOf(ClipboardStore::Clips const& clips);

// The clips of the last save (or of the file read at the open or a reload) and where each
// lies in that file, with the digest of its bytes there. An unchanged clip is not encoded
// again: its bytes are copied from that file while the file is proved by its identity, else
// written from the encoding held here (a big clip's is never held: it is encoded again). A
// history whose clips all match the last save, in the same order, is not encoded, hashed or
// written at all.
class EncodedHistory {
public:
    // One clip's element of the history file, in pieces; empty when not encoded.
    using Piece = std::vector<QByteArray>;

    // Encoded bytes held at most; beyond it, the oldest clips are encoded at each save.
    static constexpr std::int64_t budget = std::int64_t(256) << 20;
    // A clip whose element would be bigger is never held encoded: it is encoded into the
    // file as it is written, so that a big clip is not held a second time, as Base64, beside
    // itself (re-encoding it costs about what writing it costs anyway).
    static constexpr std::int64_t heldElementAtMost = std::int64_t(16) << 20;

    // Where a clip's element lies in a history file, and the digest of its bytes.
    struct Placement {
        std::int64_t offset = 0;
        std::int64_t length = 0;
        QString digest;
        bool operator==(Placement const&) const = default;
    };

    // One clip's element in the next file: copied from the last file, written from memory,
    // or (neither) encoded while it is written.
    struct Part {
        std::optional<Placement> copied;
        Piece piece;
        // Of the element's bytes, where known before writing.
        QString digest;
        // The piece was encoded for this save, not held from before.
        bool encodedNow = false;
    };

    // Copies `length` bytes of the last file from `offset` on to the end of the new one.
    using Copy = std::function<void(std::int64_t offset, std::int64_t length)>;

    bool sameAsSaved(std::vector<ClipSnapshot> const& clips) const;
    // Each clip's part of the next file, newest first. With `copying`, what the last file
    // holds unchanged is copied from it; the rest comes from memory (held, or encoded now
    // while the budget lasts, with its digest), else (past the budget, or too big to be
    // held) it is encoded while written.
    std::vector<Part> parts(std::vector<ClipSnapshot> const& clips, bool copying) const;
    // Writes the history file from its parts through `sink` and `copy`, in order, and
    // answers where each clip's element went. An element encoded while written reaches the
    // sink a few mebibytes at a time, hashed as it goes.
    static std::vector<Placement> write(std::vector<ClipSnapshot> const& clips, std::vector<Part> const& parts,
        ClipboardStore::ContentSink const& sink, Copy const& copy);
    // Where each element of a file made of these parts lies, when every part's digest is known.
    static std::optional<std::vector<Placement>> placementsOf(std::vector<Part> const& parts);

    // The digest a history file is known by once written here: made of its elements'
    // digests, so that it needs no hashing of the whole file; never a plain SHA-256 of bytes.
    static QString contentDigest(std::vector<Placement> const& placements);
    static bool isContentDigest(QString const& digest);

    // Whether the file known by that digest is the last one written here, as placed.
    bool describes(QString const& fileDigest) const;
    // Reads a file through and tells whether its bytes are the last file written here.
    bool sameBytesAsWritten(std::function<std::size_t(char*, std::size_t)> const& read) const;

    // The clips of a file just written (or found unchanged), with their parts and where
    // they went; the file is known by `fileDigest` from now on. Without `keepPieces` (the
    // file is proved by its identity), the encodings of placed clips are let go: copying
    // them from the file costs less than holding them.
    void remember(std::vector<ClipSnapshot> const& clips, std::vector<Part> const& parts,
        std::vector<Placement> const& placements, QString const& fileDigest, bool keepPieces);
    // The clips of a file just read (at the open or a reload), known by `fileDigest`: each
    // placed where the file holds exactly the encoder's bytes for it, if it does. Nothing
    // else of them is held: an unchanged clip is copied from that file, the others encoded.
    void rememberRead(std::vector<ClipSnapshot> const& clips, std::vector<std::optional<Placement>> const& placements,
        QString const& fileDigest);
    void forget();
    // The encoded bytes held now.
    std::int64_t heldBytes() const;

    static Piece encode(ClipboardItem const& clip);
    static std::int64_t sizeOf(Piece const& piece);
    static QString digestOf(Piece const& piece);
    // Encodes the clip into `sink` a few mebibytes at a time, never holding its element whole,
    // and answers the element's digest.
    static QString encodeThrough(ClipboardItem const& clip, std::function<void(char const*, std::size_t)> const& sink);
    static QString digestOfEncoding(ClipboardItem const& clip);
    // The history file from its pieces: the same bytes as ClipboardStore::historyContent.
    static void stream(std::vector<ClipSnapshot> const& clips, std::vector<Piece> const& pieces,
        ClipboardStore::ContentSink const& sink);

private:
    struct Entry {
        ClipSnapshot source;
        Piece encoded;
        QString digest;
        std::optional<Placement> placed;
    };
    Entry const* unchangedEntry(ClipboardItem const& clip) const;

    std::map<QUuid, Entry> m_entries;
    std::vector<QUuid> m_savedOrder;
    // Whether the saved file is known to be the encoding of m_savedOrder.
    bool m_known = false;
    // The digest of the file that m_savedOrder's placements describe; empty when none do.
    QString m_fileDigest;
};
