#pragma once

#include "store/EncodedHistory.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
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
    // `lead`: the three bytes before the element's '{' (fewer at the start of a file);
    // `value`: its bytes from '{' to '}'. Taken before the bytes are parsed in place.
    static HistoryElement examine(std::string_view lead, std::string_view value, std::int64_t valueOffset);
    // Every element of a history file held whole, in order, on a few threads for a long
    // file; nothing when the file is not an array of objects (its reading then fails).
    static std::vector<HistoryElement> examineFile(QByteArray const& file);

    // Where the element lies in the file, with its digest, when it is the encoder's bytes for `clip`.
    std::optional<EncodedHistory::Placement> placementFor(ClipboardItem const& clip) const;

private:
    std::int64_t m_offset = 0;
    std::int64_t m_length = 0;
    QString m_digest;
    // Of the element with the text of its Base64 values left out; empty when one of those
    // is not as the encoder writes it.
    QString m_formDigest;
};
