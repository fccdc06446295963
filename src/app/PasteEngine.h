#pragma once

#include "platform/Workspace.h"
#include "tools/PasteServices.h"
#include "tools/TextTools.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Accessibility;
class ClipboardItem;
class ClipboardMonitor;
class HotkeyManager;
class KeyEvents;
class Pasteboard;
class PasteboardReading;
struct PasteboardCapture;
class PreferencesManager;
class Scheduler;
class Sounds;

// Moves clips and text between the program and the application the user works in:
// trust, focus, synthetic keystrokes and the pastes built from them.
class PasteEngine final : public PasteServices {
public:
    // The console line of a paste refused because keystrokes cannot be sent.
    static void printCannotPaste();

    struct Platform {
        Pasteboard& general;
        // The selection of the application in front (PRIMARY on X11), read instead of
        // sending it a copy keystroke.
        Pasteboard& selection;
        Workspace& workspace;
        KeyEvents& keyEvents;
        Accessibility& accessibility;
        Sounds& sounds;
        Scheduler& scheduler;
    };
    // Who this program is, to tell it apart from the application it pastes into.
    struct OwnApplication {
        std::int64_t processIdentifier = 0;
        QString bundleIdentifier;
    };

    PasteEngine(Platform platform, PreferencesManager& prefs, OwnApplication own);
    ~PasteEngine();
    PasteEngine(PasteEngine const&) = delete;
    PasteEngine& operator=(PasteEngine const&) = delete;

    // The parts of the running application the engine reaches; each is skipped while unset.
    void setClipboardMonitor(ClipboardMonitor* monitor) { m_monitor = monitor; }
    void setHotkeyManager(HotkeyManager* hotkeys) { m_hotkeys = hotkeys; }
    std::function<void(bool)> setShouldIgnoreNextCommandV;
    std::function<void()> onPresentAccessibilityGuidance;
    // Steps this program aside when there is no other application to give the focus back
    // to (the application's hide); false when it cannot (a modal alert of ours is up).
    // Nothing while unset.
    std::function<bool()> hideOwnApplication;
    // Whether that hide would succeed now; unset, it would.
    std::function<bool()> canHideOwnApplication;

    static constexpr std::uint16_t keyCodeV = 9;
    static constexpr std::uint16_t keyCodeC = 8;
    static constexpr std::uint64_t commandFlag = 0x100000;
    static constexpr std::uint64_t controlOrOptionMask = 0xC0000;
    static constexpr double pasteDelay = 0.2;
    static constexpr double afterActivationDelay = 0.1;
    static constexpr double afterCopyDelay = 0.15;
    static constexpr double modifierPollInterval = 0.05;
    static constexpr double hotkeyRestoreDelay = 1.0;

    bool isAccessibilityTrusted() override;
    void requestAccessibilityPermission() override;
    void presentAccessibilityGuidance();

    void rememberFrontmostApp();
    void activatePreviousApp();
    // Whether the focus could leave this program for a paste now: to the application in
    // front, to the one remembered, or by stepping aside. False only while a modal alert
    // of ours is up with no other application to go to.
    bool focusCanLeave() const;
    std::optional<RunningApplication> const& previousApp() const { return m_previousApp; }

    void postKeystroke(std::uint16_t keyCode, std::uint64_t flags);
    void postCommandV();
    void postCommandC();
    void playPasteSound();

    // False when nothing was pasted (no trust, or plain text asked of a clip without text).
    bool pasteClip(ClipboardItem const& clip, bool plainText) override;
    bool pasteString(QString const& text);
    void pasteWithHotkeysSuspended();
    void activatePreviousAppThenPaste();
    void skipNextClipboardChange();
    void endCommandVSuppression();
    // The Command+V hotkey is away while any paste needs it away: every suspension gets a
    // number, and only the latest one brings the hotkey back.
    std::uint64_t suspendCommandVHotkey();
    std::uint64_t currentCommandVSuspension() const { return m_commandVSuspension; }
    void restoreCommandVHotkey(std::uint64_t suspension);

    void copySelection();
    void waitForModifierRelease(std::function<void()> continuation);
    void activatePreviousAppThenCopy();
    // Copies the selection without recording it, then runs the continuation with the
    // selection on the general pasteboard.
    void runOnSelection(std::function<void()> continuation) override;
    void copySelectionThen(std::function<void()> continuation);

    // Whether the poller records the copy of the selection written to the general pasteboard.
    enum class SelectionCopy { recorded, unrecorded };
    // The change count of the write that put the selection on the general pasteboard; nothing
    // when there was no selection to put there.
    using SelectionCopied = std::function<void(std::optional<std::int64_t>)>;
    // Puts the selection of the application in front on the general pasteboard, reading it
    // without waiting on its owner: `done` runs once the copy ended, in the step that wrote
    // it. An unrecorded copy sets the poller's skip flag in that same step. A newer copy takes
    // the place of one still being read, whose `done` never runs.
    void copySelectionToPasteboard(SelectionCopy record, SelectionCopied done = {});
    bool isCopyingSelection() const { return m_selectionCopy != nullptr; }

    void runOnPasteboardStringThenPaste(StringAction const& action) override;
    bool writePasteboardString(QString const& text);
    bool transformPasteboardString(std::optional<QString> const& given, std::function<std::optional<QString>(QString const&)> const& transform);
    void transformPasteboardStringAsync(std::function<void(QString const&, std::function<void(std::optional<QString>)>)> const& transform) override;
    void writeStringAndPaste(std::optional<QString> const& text);

    // The actions of runOnPasteboardStringThenPaste, as the callers build them.
    StringAction writePasteboardStringAction(QString text) override;
    StringAction transformPasteboardStringAction(std::function<std::optional<QString>(QString const&)> transform) override;
    // The tool applied to the string read, written back to the pasteboard.
    StringAction applyTextToolToPasteboardAction(TextTools::Tool tool) override;

    // A fixed text pasted over the selection of the application in front; without trust,
    // the permission guidance instead.
    void insertTextAtSelection(QString const& text);
    // Today's date in the full style, or the time now in the medium style.
    void insertLongDateAtSelection(QDateTime const& now = QDateTime::currentDateTime()) override;
    void insertTimeAtSelection(QDateTime const& now = QDateTime::currentDateTime()) override;

private:
    bool isThisProgram(RunningApplication const& app) const;
    bool isTarget(RunningApplication const& app) const;
    std::optional<std::int64_t> writeSelection(PasteboardCapture capture, SelectionCopy record);
    // The general pasteboard's text, read without waiting on its owner; nothing when it holds
    // none, or no whole UTF-8. A newer read takes the place of one still open.
    void withPasteboardString(std::function<void(std::optional<QString>)> use);
    void suspendHotkeysAndPaste(double delay);
    void postCommandVToTarget();
    void after(double seconds, std::function<void()> step);

    Platform m_platform;
    PreferencesManager& m_prefs;
    OwnApplication m_own;
    ClipboardMonitor* m_monitor = nullptr;
    HotkeyManager* m_hotkeys = nullptr;
    std::optional<RunningApplication> m_previousApp;
    std::uint64_t m_commandVSuspension = 0;
    // The application the coming Command+V is meant for; nothing when the focus was
    // handed on without one.
    std::optional<RunningApplication> m_pasteTarget;
    std::unique_ptr<PasteboardReading> m_selectionCopy;
    std::unique_ptr<PasteboardReading> m_stringReading;
    // The focus could go nowhere: the coming Command+V would land in our own alert.
    bool m_focusStayed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
