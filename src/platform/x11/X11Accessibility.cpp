/*
 * Asks the X server once, at construction, for XTest and XInput2 and collects a reason for each
 * one lacking; m_trusted becomes true only when no reason was found.
 */
#include "platform/x11/X11Accessibility.h"

#include "platform/x11/X11InputConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

X11Accessibility::X11Accessibility(std::shared_ptr<X11InputConnection> connection)
{
    if (!connection) {
        m_missing = QStringLiteral("no X display");
        return;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(connection->display(), &eventBase, &errorBase, &major, &minor))
        m_missing = QStringLiteral("the X server has no XTest extension");
    int opcode;
    bool hasXInput = XQueryExtension(connection->display(), "XInputExtension", &opcode, &eventBase, &errorBase);
    // Goes in as the version the client wants, 2.0, and comes back as the one the server supports;
    // the query fails when the server lacks XInput2.
    int xiMajor = 2, xiMinor = 0;
    if (!hasXInput || XIQueryVersion(connection->display(), &xiMajor, &xiMinor) != Success) {
        if (!m_missing.isEmpty())
            m_missing += QStringLiteral(", ");
        m_missing += QStringLiteral("the X server has no XInput2 extension");
    }
    m_trusted = m_missing.isEmpty();
}
