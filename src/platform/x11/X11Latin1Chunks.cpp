#include "platform/x11/X11Latin1Chunks.h"

#include <QString>

#include <algorithm>

namespace {

// What one pass decodes when counting: big enough that the per-piece cost vanishes.
constexpr qsizetype kCountingPiece = 256 * 1024;
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

bool isContinuation(char c) { return (uchar(c) & 0xC0) == 0x80; }

// Where a piece starting at `from` may end, at most `maxBytes` later. Qt's decoder either
// takes a whole valid sequence or replaces one byte and goes on with the next, so it always
// steps onto a byte that no sequence continues: one that is not a continuation byte, or one
// with three continuation bytes before it (no valid sequence is longer than four). Decoding
// stops there and starts again alike, whether the text goes on or not.
qsizetype pieceEnd(QByteArrayView utf8, qsizetype from, qsizetype maxBytes)
{
    qsizetype const end = std::min(utf8.size(), from + std::max<qsizetype>(maxBytes, 4));
    if (end == utf8.size())
        return end;
    for (qsizetype p = end; p > end - 4; --p)
        if (!isContinuation(utf8[p]))
            return p;
    return end;
}

// The UTF-16 form of one piece as the whole text's decoding gives it. That decoding drops a
// byte order mark only at the very start of the text, so marks opening a later piece are
// counted apart as the U+FEFF they decode to.
struct DecodedPiece {
    qsizetype marks = 0;
    QString rest;
    qsizetype size() const { return marks + rest.size(); }
};

DecodedPiece decode(QByteArrayView piece, bool atStart)
{
    DecodedPiece decoded;
    if (!atStart) {
        while (piece.startsWith(kByteOrderMark)) {
            piece = piece.sliced(kByteOrderMark.size());
            ++decoded.marks;
        }
    }
    decoded.rest = QString::fromUtf8(piece);
    return decoded;
}

}

QByteArray X11Latin1Chunks::next(qsizetype maxBytes)
{
    // A piece that is nothing but the opening byte order mark decodes to nothing: go on.
    QByteArray out;
    while (out.isEmpty() && !atEnd()) {
        qsizetype const end = pieceEnd(m_utf8, m_offset, maxBytes);
        auto const decoded = decode(QByteArrayView(m_utf8).sliced(m_offset, end - m_offset), m_offset == 0);
        out = QByteArray(decoded.marks, '?') + decoded.rest.toLatin1();
        m_offset = end;
    }
    return out;
}

std::optional<qsizetype> X11Latin1Chunks::length(QByteArrayView utf8, std::stop_token stop)
{
    qsizetype units = 0;
    for (qsizetype from = 0; from < utf8.size();) {
        if (stop.stop_requested())
            return std::nullopt;
        qsizetype const end = pieceEnd(utf8, from, kCountingPiece);
        units += decode(utf8.sliced(from, end - from), from == 0).size();
        from = end;
    }
    return units;
}
