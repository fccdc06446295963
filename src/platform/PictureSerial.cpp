#include "platform/PictureSerial.h"

PictureSerial::PictureSerial(Publish publish) : m_publish(std::move(publish)) {}

void PictureSerial::shown(QSize size)
{
    m_requested = size;
    m_placing = false;
    // Whatever was owed before, the first frame after a show draws it all.
    m_owesFrame = false;
    turnOdd();
}

void PictureSerial::hidden() { turnOdd(); }

bool PictureSerial::setMoving(bool moving)
{
    if (moving == m_moving)
        return false;
    m_moving = moving;
    if (moving)
        turnOdd();
    else
        m_owesFrame = true;
    return !moving;
}

void PictureSerial::sizeRequested(QSize size)
{
    if (size == m_requested)
        return;
    m_requested = size;
    m_placing = true;
    turnOdd();
}

bool PictureSerial::sizeReported(QSize size)
{
    // Not an answer to an earlier request while the last one is still on its way, nor the
    // size it has had all along.
    bool awaited = m_placing && size == m_requested;
    bool chosenByManager = !m_placing && size != m_requested;
    if (!awaited && !chosenByManager)
        return false;
    m_requested = size;
    m_placing = false;
    m_owesFrame = true;
    turnOdd();
    return true;
}

void PictureSerial::willDraw()
{
    turnOdd();
    m_owesFrame = false;
}

void PictureSerial::drew(bool onScreen)
{
    if (onScreen && !m_moving && !m_placing && !m_owesFrame)
        turnEven();
}

void PictureSerial::turnOdd()
{
    if (m_value % 2 != 0)
        return;
    ++m_value;
    if (m_publish)
        m_publish(m_value);
}

void PictureSerial::turnEven()
{
    if (m_value % 2 == 0)
        return;
    ++m_value;
    if (m_publish)
        m_publish(m_value);
}
