#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class Accessibility;
class EventMonitors;
class HotkeyCenter;
class KeyEvents;
class Pasteboard;
class Scheduler;
class Sounds;
class Workspace;
class X11Accessibility;
class X11EventMonitors;
class X11HotkeyCenter;
class X11InputConnection;
class X11KeyEvents;
class X11Pasteboard;
class X11Screens;
class X11Sounds;
class X11Workspace;

// Everything the running program needs of the X server, made once at start-up and
// handed to the logic through the platform interfaces.
class X11Desktop {
public:
    // Nothing when the display cannot be reached or cannot serve the clipboard; `error`
    // then says why in one line. An empty name means $DISPLAY.
    static std::unique_ptr<X11Desktop> open(Scheduler& scheduler, QString* error, QByteArray const& display = {});
    ~X11Desktop();
    X11Desktop(X11Desktop const&) = delete;
    X11Desktop& operator=(X11Desktop const&) = delete;

    Pasteboard& general();
    Pasteboard& drag();
    Pasteboard& selection();
    Workspace& workspace();
    KeyEvents& keyEvents();
    HotkeyCenter& hotkeyCenter();
    Accessibility& accessibility();
    Sounds& sounds();
    EventMonitors& eventMonitors();
    X11Screens& screens();
    // Calls the handler the moment another program takes the clipboard.
    bool watchClipboardOwner(std::function<void()> handler);
    // Calls the handler whenever a system tray starts on the default screen.
    bool watchTrayOwner(std::function<void()> handler);

private:
    X11Desktop() = default;

    std::shared_ptr<X11InputConnection> m_connection;
    std::unique_ptr<X11Pasteboard> m_general;
    std::unique_ptr<X11Pasteboard> m_drag;
    std::unique_ptr<X11Pasteboard> m_selection;
    std::unique_ptr<X11Workspace> m_workspace;
    std::unique_ptr<X11KeyEvents> m_keyEvents;
    std::unique_ptr<X11HotkeyCenter> m_hotkeyCenter;
    std::unique_ptr<X11Accessibility> m_accessibility;
    std::unique_ptr<X11Sounds> m_sounds;
    std::unique_ptr<EventMonitors> m_eventMonitors;
    std::unique_ptr<X11Screens> m_screens;
};
