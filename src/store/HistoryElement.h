#pragma once

#include "store/EncodedHistory.h"
#include "store/Sha256.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ClipboardItem;

// One element of a history file as it was read: where it lies and the digest of its bytes,
// from the line break and indent before its brace on (as the encoder writes an element),
// and whether those bytes are the encoder's for the clip read from them. That is told
// without encoding the clip's data: each Base64 value must be as the encoder writes it
// (nothing escaped, no stray bits in its last letters), and the rest of the element must be
// the encoding of the clip with its data left out.
class HistoryElement {
public:
    // An element looked at as its bytes pass, in the file's order, before they are parsed in
    // place: `lead` is the three bytes before its '{' (fewer at the start of a file), and a
    // caller that tells the clip's Base64 values apart marks the bytes of their text. Only
    // what lies outside those values is hashed here; the digest of the whole element is taken
    // where its bytes are held (takeDigest), unless they will not all be.
    class Examining {
    public:
        Examining(std::string_view lead, std::int64_t valueOffset);
        void feed(char const* data, std::size_t size, bool base64Text);
        // After the last byte of one Base64 value's text.
        void base64Ends();
        // For an element whose bytes will not all be held (a value decoded as it passes):
        // from here on they are hashed as they pass. `soFar` are its bytes fed so far, from '{'.
        void hashAsItPasses(std::string_view soFar);
        HistoryElement finish();

    private:
        std::int64_t m_offset;
        std::int64_t m_length = 0;
        std::string m_lead;
        std::unique_ptr<Sha256> m_whole;
        std::unique_ptr<Sha256> m_form = std::make_unique<Sha256>();
        bool m_asWritten = true;
        bool m_inText = false;
        std::int64_t m_textSize = 0;
        std::string m_lastLetters;
    };

    // Every element of a history file held whole, in order, on a few threads for a long
    // file; nothing when the file is not an array of objects (its reading then fails).
    static std::vector<HistoryElement> examineFile(QByteArray const& file);

    // Whether the element may be the encoder's and the digest of its bytes is still to be
    // taken, from `value`: its bytes from '{' to '}' held whole, before they are parsed in place.
    bool needsDigest() const { return !m_formDigest.isEmpty() && m_digest.isEmpty(); }
    void takeDigest(std::string_view value);

    // Where the element lies in the file, with its digest, when it is the encoder's bytes for `clip`.
    std::optional<EncodedHistory::Placement> placementFor(ClipboardItem const& clip) const;

private:
    // An element held whole: `value` is its bytes from '{' to '}'.
    static HistoryElement examine(std::string_view lead, std::string_view value, std::int64_t valueOffset);

    std::int64_t m_offset = 0;
    std::int64_t m_length = 0;
    std::string m_lead;
    QString m_digest;
    // Of the element with the text of its Base64 values left out; empty when one of those
    // is not as the encoder writes it.
    QString m_formDigest;
};
