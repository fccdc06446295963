#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <stop_token>

// The Latin-1 form of UTF-8 text, byte for byte what QString::fromUtf8(text).toLatin1() gives
// (every code unit above U+00FF, and each half of a surrogate pair, becomes '?'), made a piece
// at a time so that a big text is never converted, nor copied, whole.
class X11Latin1Chunks {
public:
    // The text is shared, not copied.
    explicit X11Latin1Chunks(QByteArray utf8)
        : m_utf8(std::move(utf8))
    {
    }

    // The next piece, at most `maxBytes` long (at least 4 is asked for); empty only once the
    // whole form has been given.
    QByteArray next(qsizetype maxBytes);
    bool atEnd() const { return m_offset >= m_utf8.size(); }

    // The length of the whole form, which is the text's count of UTF-16 code units; walks the
    // whole text. Nothing when stopped on the way.
    static std::optional<qsizetype> length(QByteArrayView utf8, std::stop_token stop = {});

private:
    QByteArray m_utf8;
    qsizetype m_offset = 0;
};
