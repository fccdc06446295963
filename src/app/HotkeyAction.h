#pragma once

#include <QString>

#include <cstdint>

// What a global hotkey asks the application to do.
struct HotkeyAction {
    enum class Kind {
        pasteClip,
        pasteArchiveHotkey,
        clipBarMoveFocus,
        toggleHistory,
        toggleArchive,
        toggleClipBar,
        archivePasteArmReleased,
        armArchivePaste,
        pasteRaw,
        clipAppend,
        clipRevolver,
        pasteRawKey,
        toggleHistoryBrowser,
        toggleArchiveBrowser,
        clipBarFlip,
    };

    Kind kind;
    // The clip index, the archive slot or the focus step; zero for the other kinds.
    std::int64_t value = 0;

    static HotkeyAction pasteClip(std::int64_t index) { return {Kind::pasteClip, index}; }
    static HotkeyAction pasteArchiveHotkey(std::int64_t slotID) { return {Kind::pasteArchiveHotkey, slotID}; }
    static HotkeyAction clipBarMoveFocus(std::int64_t delta) { return {Kind::clipBarMoveFocus, delta}; }
    static HotkeyAction of(Kind kind) { return {kind, 0}; }

    bool operator==(HotkeyAction const&) const = default;
    QString description() const;
};
