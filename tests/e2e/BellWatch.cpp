/*
 * Counts XKB bell events on its own X connection: the constructor subscribes, then waitForRings
 * alternates between draining the event queue and sleeping on the socket, until the running total
 * or the deadline is reached.
 */
#include "BellWatch.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <poll.h>

BellWatch::BellWatch(QByteArray const& display)
    : m_display(XOpenDisplay(display.constData()))
{
    if (!m_display)
        return;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(m_display, &opcode, &m_xkbEvent, &error, &major, &minor))
        return;
    m_listening = XkbSelectEvents(m_display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    // Selected before anything this watch is for can ring.
    XSync(m_display, False);
}

BellWatch::~BellWatch()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void BellWatch::readPending()
{
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        // All XKB events share one event code, so the subtype must match too.
        if (event.type == m_xkbEvent && reinterpret_cast<XkbAnyEvent&>(event).xkb_type == XkbBellNotify)
            ++m_rings;
    }
}

int BellWatch::waitForRings(int count, std::chrono::milliseconds timeout)
{
    // Also keeps readPending away from a null display.
    if (!m_listening)
        return 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Events already in Xlib's queue would not wake poll, so drain before sleeping.
    readPending();
    while (m_rings < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A remainder of 0.6 ms truncates to 0 and ends the wait.
        if (left.count() <= 0)
            break;
        pollfd descriptor {ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&descriptor, 1, int(left.count()));
        readPending();
    }
    return m_rings;
}
