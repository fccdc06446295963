#include "platform/PictureSerial.h"

PictureSerial::PictureSerial(Publish publish) : m_publish(std::move(publish)) {}

void PictureSerial::shown(QSize size)
{
    m_requested = size;
    m_placing = false;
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
    if (!m_placing) {
        // The window manager's own choice (a resize by the user), which the window follows.
        m_requested = size;
        return false;
    }
    if (size != m_requested)
        return false;
    m_placing = false;
    m_owesWholeFrame = true;
    return true;
}

void PictureSerial::willDraw(bool whole)
{
    turnOdd();
    if (whole)
        m_owesWholeFrame = false;
}

void PictureSerial::drew(bool onScreen)
{
    if (onScreen && !m_moving && !m_placing && !m_owesWholeFrame)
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
