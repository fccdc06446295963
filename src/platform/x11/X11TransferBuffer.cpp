#include "platform/x11/X11TransferBuffer.h"

#include <algorithm>
#include <utility>

namespace {
constexpr qsizetype kFirstStep = 64 << 10;
}

bool X11TransferBuffer::append(QByteArrayView piece)
{
    qsizetype const needed = m_bytes.size() + piece.size();
    if (needed > m_bound)
        return false;
    // Growing by reserve() resizes the block in place where it can; letting append() grow it
    // would copy into a new block of twice the size while the old one is still held.
    if (needed > m_bytes.capacity())
        m_bytes.reserve(std::min(m_bound, std::max({needed, 2 * m_bytes.capacity(), kFirstStep})));
    m_bytes.append(piece);
    return true;
}

bool X11TransferBuffer::appendWhatFits(QByteArrayView piece)
{
    qsizetype const room = m_bound - m_bytes.size();
    if (piece.size() <= room)
        return append(piece);
    append(piece.first(room));
    return false;
}

QByteArray X11TransferBuffer::take()
{
    m_bytes.squeeze();
    return std::exchange(m_bytes, {});
}
