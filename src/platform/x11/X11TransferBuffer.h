#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The bytes of one answer, gathered piece by piece up to a bound. It grows in steps of its
// own, never past the bound, so a transfer at the bound never holds a second, larger block
// beside the first; what it gives back is exactly what arrived, whatever an owner announced.
class X11TransferBuffer {
public:
    explicit X11TransferBuffer(qsizetype bound)
        : m_bound(bound)
    {
    }

    // False, keeping nothing of the piece, when it would take the bytes past the bound.
    bool append(QByteArrayView piece);
    // As much of the piece as fits; false when not all of it did.
    bool appendWhatFits(QByteArrayView piece);
    qsizetype size() const { return m_bytes.size(); }
    qsizetype bound() const { return m_bound; }
    // What arrived, in a block of its own size; the buffer is left empty.
    QByteArray take();

private:
    qsizetype m_bound;
    QByteArray m_bytes;
};
