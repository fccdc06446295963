#include "platform/x11/X11Desktop.h"

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11EventMonitors.h"
#include "platform/x11/X11HotkeyCenter.h"
#include "platform/x11/X11InputConnection.h"
#include "platform/x11/X11KeyEvents.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11Sounds.h"
#include "platform/x11/X11Workspace.h"

#include <X11/Xlib.h>

namespace {

// A server without XInput 2.2 gives no keyboard monitors; the program is then not trusted
// to send input either, and the gestures fall back on the hotkeys alone.
class NoEventMonitors final : public EventMonitors {
public:
    // Callers get null here, just as X11EventMonitors returns null for a global monitor once its
    // connection is lost.
    std::unique_ptr<EventMonitor> addGlobalMonitor(MonitoredEvent::Type, Handler) override { return nullptr; }
    std::unique_ptr<EventMonitor> addLocalMonitor(MonitoredEvent::Type, Handler) override { return nullptr; }
};

}

std::unique_ptr<X11Desktop> X11Desktop::open(Scheduler& scheduler, QString* error, QByteArray const& display)
{
    auto fail = [error](QString why) -> std::unique_ptr<X11Desktop> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    // The constructor is private, so std::make_unique cannot reach it. An early return below
    // destroys whatever has been built so far.
    std::unique_ptr<X11Desktop> desktop(new X11Desktop);
    desktop->m_connection = X11InputConnection::open(display);
    if (!desktop->m_connection)
        return fail(QStringLiteral("the X11 display cannot be reached"));
    desktop->m_general = X11Pasteboard::create(X11Pasteboard::generalSelection, display);
    desktop->m_drag = X11Pasteboard::create(X11Pasteboard::dragSelection, display);
    desktop->m_selection = X11Pasteboard::create(QByteArrayLiteral("PRIMARY"), display);
    if (!desktop->m_general || !desktop->m_drag || !desktop->m_selection)
        return fail(QStringLiteral("the X11 display lacks the XFixes extension"));
    desktop->m_workspace = std::make_unique<X11Workspace>(desktop->m_connection);
    desktop->m_screens = std::make_unique<X11Screens>(desktop->m_connection);
    desktop->m_keyEvents = std::make_unique<X11KeyEvents>(desktop->m_connection);
    desktop->m_hotkeyCenter = std::make_unique<X11HotkeyCenter>(desktop->m_connection);
    desktop->m_accessibility = std::make_unique<X11Accessibility>(desktop->m_connection);
    desktop->m_sounds = std::make_unique<X11Sounds>(desktop->m_connection);
    if (auto monitors = X11EventMonitors::create(scheduler, display)) {
        // The key poster has to bracket its keystrokes on the monitors' own marker window, or the
        // monitors would take them for the user's. Without monitors no marker is set.
        desktop->m_keyEvents->setPostingMarker(monitors->postingMarkerWindow());
        desktop->m_eventMonitors = std::move(monitors);
    } else
        desktop->m_eventMonitors = std::make_unique<NoEventMonitors>();
    return desktop;
}

// Defined here because the header only forward-declares the member types. m_connection is declared
// first, so the desktop lets go of it last.
X11Desktop::~X11Desktop() = default;

Pasteboard& X11Desktop::general() { return *m_general; }
Pasteboard& X11Desktop::drag() { return *m_drag; }
Pasteboard& X11Desktop::selection() { return *m_selection; }
Workspace& X11Desktop::workspace() { return *m_workspace; }
KeyEvents& X11Desktop::keyEvents() { return *m_keyEvents; }
HotkeyCenter& X11Desktop::hotkeyCenter() { return *m_hotkeyCenter; }
Accessibility& X11Desktop::accessibility() { return *m_accessibility; }
Sounds& X11Desktop::sounds() { return *m_sounds; }
EventMonitors& X11Desktop::eventMonitors() { return *m_eventMonitors; }

X11Screens& X11Desktop::screens() { return *m_screens; }

bool X11Desktop::watchClipboardOwner(std::function<void()> handler)
{
    return m_workspace->watchClipboardOwner(std::move(handler));
}

bool X11Desktop::watchTrayOwner(std::function<void()> handler)
{
    // The tray selection is named per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
    auto const screen = QByteArray::number(DefaultScreen(m_connection->display()));
    return m_workspace->watchSelectionOwner(QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + screen, std::move(handler));
}
