#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Said once when the desktop has no tray for Orlune's icon: what Orlune is doing, its
// main hotkeys, and that a tray shows its menu. The window closes when a tray appears.
class NoTrayNotice {
public:
    struct Hotkey {
        QString keys;
        QString action;
    };
    struct Content {
        QString windowTitle;
        QString heading;
        QString message;
        std::vector<Hotkey> hotkeys;
        QString trayHint;
    };

    // The Ctrl+V gesture is listed as the open mode has it; mode 2 has none.
    static Content content(std::int64_t clipBrowserOpenMode);
    // The same, as lines on standard output.
    static QStringList consoleLines(Content const& content);

    enum class Step { none, show, close };
    // Whether a tray is there now, at start-up and whenever it is looked at again.
    Step trayAvailability(bool available);
    bool isShown() const { return m_open; }

private:
    bool m_said = false;
    bool m_open = false;
};
