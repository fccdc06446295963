/*
 * Builds the notice's texts from the string catalog and decides when it should show or close. One
 * content serves both the window and the console lines, while two flags remember whether the
 * notice was given and whether it is open.
 */
#include "app/NoTrayNotice.h"

#include "platform/StringCatalog.h"

NoTrayNotice::Content NoTrayNotice::content(std::int64_t clipBrowserOpenMode)
{
    Content c;
    c.windowTitle = localizedString(QStringLiteral("noTray.windowTitle"));
    c.heading = localizedString(QStringLiteral("noTray.heading"));
    c.message = localizedString(QStringLiteral("noTray.message"));
    c.hotkeys.push_back({localizedString(QStringLiteral("noTray.keys.pasteClip")), localizedString(QStringLiteral("noTray.action.pasteClip"))});
    // Modes 0 and 1 each add one gesture row, making four; another value adds none and leaves
    // three.
    if (clipBrowserOpenMode == 0)
        c.hotkeys.push_back({localizedString(QStringLiteral("noTray.keys.holdCommandV")), localizedString(QStringLiteral("noTray.action.clipBarGesture"))});
    else if (clipBrowserOpenMode == 1)
        c.hotkeys.push_back({localizedString(QStringLiteral("noTray.keys.repeatedV")), localizedString(QStringLiteral("noTray.action.clipBarGesture"))});
    c.hotkeys.push_back({localizedString(QStringLiteral("noTray.keys.toggleClipBar")), localizedString(QStringLiteral("noTray.action.toggleClipBar"))});
    c.hotkeys.push_back({localizedString(QStringLiteral("noTray.keys.browsers")), localizedString(QStringLiteral("noTray.action.browsers"))});
    c.trayHint = localizedString(QStringLiteral("noTray.trayHint"));
    return c;
}

QStringList NoTrayNotice::consoleLines(Content const& content)
{
    QStringList lines {QStringLiteral("ℹ️ ") + content.heading, content.message};
    for (auto const& hotkey : content.hotkeys)
        lines << QStringLiteral("   %1: %2").arg(hotkey.keys, hotkey.action);
    lines << content.trayHint;
    return lines;
}

NoTrayNotice::Step NoTrayNotice::trayAvailability(bool available)
{
    if (available) {
        // A tray that was there from the start has nothing to close.
        if (!m_open)
            return Step::none;
        m_open = false;
        return Step::close;
    }
    // `m_said` never goes back to false, so reports of no tray, tray, no tray give show, close,
    // none.
    if (m_said)
        return Step::none;
    m_said = true;
    m_open = true;
    return Step::show;
}
