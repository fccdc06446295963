/*
 * Carries out pastes and copies between the pasteboards and the application the user works in. A
 * paste writes the general pasteboard, moves the focus with activatePreviousApp, which records the
 * target, and after a delay has postCommandVToTarget check that target before it sends the
 * keystroke. A copy reads the selection pasteboard asynchronously and writes what it got to the
 * general one. Delayed steps go through after(), which drops them once the engine is destroyed.
 * Numbered hotkey suspensions let pastes overlap without bringing the hotkey back too early.
 */
#include "app/PasteEngine.h"

#include "app/ClipboardMonitor.h"
#include "app/HotkeyManager.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "model/TextDecoding.h"
#include "platform/Accessibility.h"
#include "platform/KeyEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"

#include <cstdio>

namespace {

void printLine(char const* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    // Flushed at once, because stdout may be buffered in blocks when it is not a terminal and the
    // line would then appear late.
    std::fflush(stdout);
}

}

PasteEngine::PasteEngine(Platform platform, PreferencesManager& prefs, OwnApplication own)
    : m_platform(platform)
    , m_prefs(prefs)
    , m_own(std::move(own))
{
}

// Pending callbacks hold a weak reference to this flag; they find it false or gone and do nothing.
PasteEngine::~PasteEngine() { *m_alive = false; }

// Runs a step later unless the engine has been destroyed by then. The alive check comes before the
// call, which is why the steps passed in here may capture a bare this.
void PasteEngine::after(double seconds, std::function<void()> step)
{
    m_platform.scheduler.postAfter(seconds, [alive = std::weak_ptr<bool>(m_alive), step = std::move(step)] {
        if (auto a = alive.lock(); a && *a)
            step();
    });
}

void PasteEngine::printCannotPaste() { printLine("❌ Cannot paste: synthetic input not possible (no XTest or XInput2, or a Wayland session)"); }

bool PasteEngine::isAccessibilityTrusted()
{
    bool trusted = m_platform.accessibility.isProcessTrusted();
    if (!trusted)
        printLine("⚠️ Synthetic input not possible: the X server lacks XTest or XInput2, or this is a Wayland session");
    return trusted;
}

void PasteEngine::requestAccessibilityPermission()
{
    // Handed to the scheduler instead of being called here, so it needs the same alive check as
    // after().
    m_platform.scheduler.post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); a && *a)
            presentAccessibilityGuidance();
    });
}

void PasteEngine::presentAccessibilityGuidance()
{
    if (onPresentAccessibilityGuidance)
        onPresentAccessibilityGuidance();
}

bool PasteEngine::isThisProgram(RunningApplication const& app) const
{
    // The same process is enough. Otherwise both bundle identifiers must be known and equal; an
    // empty identifier of our own matches nothing, so that an unnamed application is not taken for
    // this program.
    if (app.processIdentifier && *app.processIdentifier == m_own.processIdentifier)
        return true;
    return app.bundleIdentifier && !m_own.bundleIdentifier.isEmpty() && *app.bundleIdentifier == m_own.bundleIdentifier;
}

void PasteEngine::rememberFrontmostApp()
{
    auto front = m_platform.workspace.frontmostApplication();
    // While this program is in front the earlier value stays, so the last other application is
    // still known when the focus has to go back to it.
    if (front && !isThisProgram(*front))
        m_previousApp = front;
}

// Tries three ways in order: another application already in front, then the remembered one if it
// still runs and can be activated, then hiding this program. The first two record a paste target.
// After a hide there is none, and the keystroke goes to whatever is in front by then.
void PasteEngine::activatePreviousApp()
{
    auto& workspace = m_platform.workspace;
    // Cleared first, so that the target or the refusal of an earlier paste does not decide this
    // one.
    m_pasteTarget.reset();
    m_focusStayed = false;
    // Another application in front is where the user works now: it is the target, and an
    // application remembered earlier no longer is.
    if (auto front = workspace.frontmostApplication(); front && !isThisProgram(*front)) {
        m_previousApp.reset();
        workspace.activate(*front);
        m_pasteTarget = front;
        return;
    }
    if (m_previousApp && !workspace.isTerminated(*m_previousApp) && workspace.activate(*m_previousApp)) {
        m_pasteTarget = m_previousApp;
        return;
    }
    // Stepping aside would end a modal alert of ours unanswered, and a keystroke would land
    // in it: the paste goes nowhere, as other refused actions, with a beep.
    if (hideOwnApplication && !hideOwnApplication()) {
        m_focusStayed = true;
        m_platform.sounds.beep();
    }
}

// Goes through the same three ways as activatePreviousApp, in the same order, but moves nothing.
// The remembered application is just checked for having ended, so its activation can still fail
// later.
bool PasteEngine::focusCanLeave() const
{
    auto& workspace = m_platform.workspace;
    if (auto front = workspace.frontmostApplication(); front && !isThisProgram(*front))
        return true;
    if (m_previousApp && !workspace.isTerminated(*m_previousApp))
        return true;
    return !canHideOwnApplication || canHideOwnApplication();
}

bool PasteEngine::isTarget(RunningApplication const& app) const
{
    // No target was recorded, as after a hide: whatever is in front will do.
    if (!m_pasteTarget)
        return true;
    if (app.handle == m_pasteTarget->handle)
        return true;
    // A different handle still counts when both the process and the bundle identifier agree. An
    // application without a process identifier can match by its handle alone.
    return app.processIdentifier && app.processIdentifier == m_pasteTarget->processIdentifier
        && app.bundleIdentifier == m_pasteTarget->bundleIdentifier;
}

void PasteEngine::postKeystroke(std::uint16_t keyCode, std::uint64_t flags)
{
    m_platform.keyEvents.postKeystroke(keyCode, flags);
}

// Sends the keystroke without looking at the target; postCommandVToTarget is the checked way here.
void PasteEngine::postCommandV()
{
    postKeystroke(keyCodeV, commandFlag);
    playPasteSound();
}

void PasteEngine::postCommandC() { postKeystroke(keyCodeC, commandFlag); }

void PasteEngine::playPasteSound()
{
    if (m_prefs.playKeyboardSound())
        m_platform.sounds.play(QStringLiteral("Pop"));
}

void PasteEngine::postCommandVToTarget()
{
    // The window the paste was meant for may have closed in the meantime; a keystroke then
    // lands in whatever took the focus, so none is sent.
    if (m_focusStayed)
        return;
    auto front = m_platform.workspace.frontmostApplication();
    // With a target recorded, nothing in front cancels as well. The pasteboard is not touched, so
    // what was written for the paste stays on it.
    if (m_pasteTarget && (!front || !isTarget(*front))) {
        printLine("⚠️ Cannot paste: the application to paste into is no longer in front");
        return;
    }
    postCommandV();
}

// Writes the clip, moves the focus, and sends the keystroke 0.2 s later, which gives the target
// time to take the focus. True means the paste was started: postCommandVToTarget may still hold
// the keystroke back. Unlike pasteString, it neither suspends the hotkey nor sets the poller's
// skip flag.
bool PasteEngine::pasteClip(ClipboardItem const& clip, bool plainText)
{
    if (!isAccessibilityTrusted()) {
        printCannotPaste();
        requestAccessibilityPermission();
        return false;
    }
    if (plainText) {
        auto text = clip.bestPlainText();
        if (!text || text->isEmpty()) {
            // Nothing to write: the user's clipboard stays, and the write the caller
            // announced to the poller will not come.
            if (m_monitor)
                m_monitor->skipNextChange = false;
            m_platform.sounds.beep();
            return false;
        }
    }
    clip.writeToPasteboard(m_platform.general, plainText);
    activatePreviousApp();
    after(pasteDelay, [this] { postCommandVToTarget(); });
    return true;
}

bool PasteEngine::pasteString(QString const& text)
{
    // Tested before the pasteboard is cleared, so a refusal leaves the user's clipboard as it was.
    if (!isAccessibilityTrusted()) {
        printCannotPaste();
        requestAccessibilityPermission();
        return false;
    }
    if (setShouldIgnoreNextCommandV)
        setShouldIgnoreNextCommandV(true);
    m_platform.general.clearContents();
    m_platform.general.setString(text, PasteboardType::string);
    // Sets the poller's skip flag for the write just made, before control goes back to the
    // scheduler.
    suspendHotkeysAndPaste(pasteDelay);
    return true;
}

void PasteEngine::pasteWithHotkeysSuspended() { suspendHotkeysAndPaste(afterActivationDelay); }

// With a delay of 0.1 the hotkey goes away at 0 s, the keystroke is sent at 0.1 s and the hotkey
// is due back at 1.0 s. The delay must stay below hotkeyRestoreDelay, or the hotkey would be back
// before the keystroke. The text to paste must be on the pasteboard already.
void PasteEngine::suspendHotkeysAndPaste(double delay)
{
    skipNextClipboardChange();
    if (setShouldIgnoreNextCommandV)
        setShouldIgnoreNextCommandV(true);
    auto suspension = suspendCommandVHotkey();
    activatePreviousApp();
    after(delay, [this] { postCommandVToTarget(); });
    after(hotkeyRestoreDelay, [this, suspension] { restoreCommandVHotkey(suspension); });
}

std::uint64_t PasteEngine::suspendCommandVHotkey()
{
    if (m_hotkeys)
        m_hotkeys->unregisterArchivePasteArmHotkey();
    // Counted even without a hotkey manager, since the number also decides who ends the ignore
    // flag in restoreCommandVHotkey.
    return ++m_commandVSuspension;
}

// A paste begun after this suspension restores the hotkey itself, after its own keystroke;
// restoring earlier would let our own grab swallow that keystroke.
void PasteEngine::restoreCommandVHotkey(std::uint64_t suspension)
{
    // For two pastes half a second apart with numbers 1 and 2, the restore at 1.0 s brings 1,
    // finds 2 and returns; the one at 1.5 s brings 2 and registers the hotkey.
    if (suspension != m_commandVSuspension)
        return;
    if (m_hotkeys)
        m_hotkeys->registerArchivePasteArmHotkey();
    endCommandVSuppression();
}

// For contents already on the pasteboard. Unlike pasteWithHotkeysSuspended, it leaves the hotkey,
// the ignore flag and the poller's skip flag alone.
void PasteEngine::activatePreviousAppThenPaste()
{
    activatePreviousApp();
    after(afterActivationDelay, [this] { postCommandVToTarget(); });
}

void PasteEngine::skipNextClipboardChange()
{
    if (m_monitor)
        m_monitor->skipNextChange = true;
}

void PasteEngine::endCommandVSuppression()
{
    if (setShouldIgnoreNextCommandV)
        setShouldIgnoreNextCommandV(false);
}

// Copies at once when neither Control nor Option is held; otherwise it checks again every 0.05 s
// and starts when both are up. The focus does not move before that.
void PasteEngine::copySelection()
{
    if (!isAccessibilityTrusted()) {
        requestAccessibilityPermission();
        return;
    }
    auto front = m_platform.workspace.frontmostApplication();
    if (front && !isThisProgram(*front))
        rememberFrontmostApp();
    if ((m_platform.keyEvents.modifierFlags() & controlOrOptionMask) == 0) {
        activatePreviousAppThenCopy();
        return;
    }
    after(modifierPollInterval, [this] { waitForModifierRelease([this] { activatePreviousAppThenCopy(); }); });
}

// Schedules itself again instead of looping, so events are handled between two checks and the
// destruction of the engine ends the wait. With the keys already up, the continuation runs before
// this returns.
void PasteEngine::waitForModifierRelease(std::function<void()> continuation)
{
    if ((m_platform.keyEvents.modifierFlags() & controlOrOptionMask) == 0) {
        continuation();
        return;
    }
    after(modifierPollInterval, [this, continuation = std::move(continuation)] { waitForModifierRelease(continuation); });
}

void PasteEngine::activatePreviousAppThenCopy()
{
    activatePreviousApp();
    after(afterActivationDelay, [this] { copySelectionToPasteboard(SelectionCopy::recorded); });
}

void PasteEngine::runOnSelection(std::function<void()> continuation)
{
    activatePreviousApp();
    // Goes the unrecorded way, unlike activatePreviousAppThenCopy: the selection is an input for
    // the continuation, not a clip to keep.
    after(afterActivationDelay, [this, continuation = std::move(continuation)] { copySelectionThen(continuation); });
}

// The result of the copy is ignored. After an empty or failed copy the continuation still runs,
// and it finds the pasteboard as it was before.
void PasteEngine::copySelectionThen(std::function<void()> continuation)
{
    copySelectionToPasteboard(SelectionCopy::unrecorded, [this, continuation = std::move(continuation)](std::optional<std::int64_t>) {
        after(afterCopyDelay, continuation);
    });
}

void PasteEngine::copySelectionToPasteboard(SelectionCopy record, SelectionCopied done)
{
    auto& selection = m_platform.selection;
    replaceReading(m_selectionCopy, [&] {
        return selection.read(selection.changeCount(), PasteboardRequest::forUserAction(),
            [this, record, done = std::move(done)](PasteboardCapture capture) {
                // Reset before done runs, so isCopyingSelection is false there and a copy that
                // done starts is not dropped by a late reset.
                m_selectionCopy.reset();
                auto written = writeSelection(std::move(capture), record);
                if (done)
                    done(written);
            });
    });
}

// Clears the general pasteboard only with complete entries in hand, so that a failed or empty copy
// leaves the user's clipboard alone.
std::optional<std::int64_t> PasteEngine::writeSelection(PasteboardCapture capture, SelectionCopy record)
{
    // A copy that was refused or ran out of time has said so on the console already.
    if (capture.outcome != PasteboardCapture::Outcome::complete || !capture.entries || capture.entries->empty())
        return std::nullopt;
    QStringList offered;
    for (auto const& [type, _] : *capture.entries)
        offered << type;
    // Announced in the step that writes, so that nothing but this write can take the flag.
    if (record == SelectionCopy::unrecorded)
        skipNextClipboardChange();
    auto& general = m_platform.general;
    general.clearContents();
    // The types are declared together, in the order of the capture, before their data is set; the
    // count from this call identifies the write for the caller.
    auto const count = general.declareTypes(offered);
    for (auto const& [type, bytes] : *capture.entries)
        general.setData(bytes, type);
    return count;
}

void PasteEngine::withPasteboardString(std::function<void(std::optional<QString>)> use)
{
    replaceReading(m_stringReading, [&] {
        return m_platform.general.readType(PasteboardType::string,
            [this, use = std::move(use)](std::optional<QByteArray> bytes) {
                // Reset before use runs, so that a reading started from inside it is kept.
                m_stringReading.reset();
                use(bytes ? TextDecoding::utf8(*bytes) : std::nullopt);
            });
    });
}

// The action gets the string, or nothing, and its answer decides: true pastes what the pasteboard
// holds by then, false ends without a paste. It is captured by value because the read may end
// after the caller has returned.
void PasteEngine::runOnPasteboardStringThenPaste(StringAction const& action)
{
    withPasteboardString([this, action](std::optional<QString> text) {
        if (action(text))
            pasteWithHotkeysSuspended();
    });
}

bool PasteEngine::writePasteboardString(QString const& text)
{
    m_platform.general.clearContents();
    return m_platform.general.setString(text, PasteboardType::string);
}

// Returns false with the pasteboard untouched when the input is missing or empty or the transform
// gives nothing. An empty result is still written and counts as success, while writeStringAndPaste
// drops one.
bool PasteEngine::transformPasteboardString(std::optional<QString> const& given,
    std::function<std::optional<QString>(QString const&)> const& transform)
{
    if (!given || given->isEmpty())
        return false;
    auto result = transform(*given);
    if (!result)
        return false;
    m_platform.general.clearContents();
    m_platform.general.setString(*result, PasteboardType::string);
    return true;
}

void PasteEngine::transformPasteboardStringAsync(
    std::function<void(QString const&, std::function<void(std::optional<QString>)>)> const& transform)
{
    withPasteboardString([this, transform](std::optional<QString> text) {
        if (!text || text->isEmpty())
            return;
        // The transform may answer much later and does not come through after(), so its callback
        // carries an alive check of its own.
        transform(*text, [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<QString> result) {
            if (auto a = alive.lock(); a && *a)
                writeStringAndPaste(result);
        });
    });
}

void PasteEngine::writeStringAndPaste(std::optional<QString> const& text)
{
    if (!text || text->isEmpty())
        return;
    m_platform.general.clearContents();
    m_platform.general.setString(*text, PasteboardType::string);
    pasteWithHotkeysSuspended();
}

// The string that was read is ignored, so the fixed text is written even when the pasteboard held
// none. The action keeps a bare this and must not outlive the engine.
PasteEngine::StringAction PasteEngine::writePasteboardStringAction(QString text)
{
    return [this, text = std::move(text)](std::optional<QString> const&) { return writePasteboardString(text); };
}

PasteEngine::StringAction PasteEngine::transformPasteboardStringAction(std::function<std::optional<QString>(QString const&)> transform)
{
    return [this, transform = std::move(transform)](std::optional<QString> const& given) {
        return transformPasteboardString(given, transform);
    };
}
