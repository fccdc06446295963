#pragma once

#include "browsers/ClipDrawerTools.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Alerts;
class ClipboardItem;
class ClipboardStore;
class Pasteboard;
class Scheduler;
class Sounds;

// What the history drawer does with the clip it shows: open it in the editor, run a tool
// on it, move it into the active archive under a free slot, ask the window to delete it,
// copy one of its stored types. It keeps nothing of its own; one is made per clip shown.
class ClipDetailDrawerModel {
public:
    using Clip = std::shared_ptr<ClipboardItem>;
    struct Platform {
        Scheduler& scheduler;
        Sounds& sounds;
        Pasteboard& pasteboard;
        Alerts& alerts;
    };

    ClipDetailDrawerModel(Clip clip, ClipboardStore& store, Platform platform);
    Scheduler& scheduler() const { return m_platform.scheduler; }

    Clip const clip;
    ClipboardStore& store;
    // Asked to delete the clip; the browser decides how.
    std::function<void(Clip const&)> onDelete;
    // Told, a turn later, that the clip left the history; with its former place there.
    std::function<void(Clip const&, int)> onMovedToArchive;
    // Opens the clip's text in the desktop's editor; false when its file could not be written.
    std::function<bool(ClipboardItem const&)> openInEditor;
    // The console; standard output unless replaced.
    static void printToStandardOutput(QString const& line);
    std::function<void(QString const&)> printLine = &printToStandardOutput;

    QString title() const;
    std::vector<std::int64_t> freeHotkeySlots() const;
    // The hotkey menu holds nothing without a clip.
    bool hasHotkeyMenu() const { return clip != nullptr; }
    bool canApplyFirstHotkey() const { return !freeHotkeySlots().empty(); }
    void applyFirstHotkey();
    // A history clip stays where it is; one without a slot earns the beep.
    void copyToHistory();
    // Silently nothing unless the clip is still in the history (see ActiveArchiveSlot::moveClip).
    void moveClipToSlot(std::int64_t slot);
    void deleteTapped();
    void openClipInEditor();
    // The editor's file could not be written: the warning says so.
    static void openInEditorOrAlert(ClipboardItem const* clip, std::function<bool(ClipboardItem const&)> const& open, Alerts& alerts);
    void runTool(ClipDrawerTools::Tool tool);
    QStringList pasteboardTypes() const;
    // Later on the main queue, when the clip still stores the type then; the copy is
    // recorded like any other.
    void copyTypeToPasteboard(QString const& type);

private:
    Platform m_platform;
    ClipDrawerTools m_tools;
};
