/*
 * Turns hotkeys, clip bar choices and Command releases into pastes. A clip goes through canPaste,
 * which can refuse it with nothing changed, and then pasteChecked, which settles the history
 * order, ends the archive session, suspends the Command+V hotkey and sends the clip. Each
 * suspension has a number, kept in m_commandVSuspension; delayed steps carry theirs and do nothing
 * once a newer suspension has begun. The append gesture guards its delayed steps in the same way
 * with m_appendGeneration. A Command+V that turns out to be no gesture is passed on to the
 * application as a plain keystroke.
 */
#include "app/AppDelegate.h"

#include "app/ArchivePasteSessionEnd.h"
#include "app/ClipboardMonitor.h"
#include "app/CommandKeyState.h"
#include "app/PasteEngine.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "platform/KeyEvents.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"
#include "store/ClipboardStore.h"

#include <algorithm>
#include <cstdio>

namespace {

using K = HotkeyAction::Kind;

}

bool AppDelegate::optionKeyHeld() { return (m_platform.keyEvents.modifierFlags() & ModifierFlag::option) != 0; }

// A paste that cannot happen leaves everything as it was: the history order, the poller's
// skip flag (else the user's next copy would be dropped), the archive session and the
// Command+V hotkey.
bool AppDelegate::canPaste(ClipboardItem const& clip, bool plainText)
{
    if (!m_pasteEngine->isAccessibilityTrusted()) {
        PasteEngine::printCannotPaste();
        m_pasteEngine->requestAccessibilityPermission();
        return false;
    }
    // Only a plain paste needs text: a clip without any is refused here but can still go out with
    // its own formats.
    if (plainText) {
        auto text = clip.bestPlainText();
        if (!text || text->isEmpty()) {
            m_platform.sounds.beep();
            return false;
        }
    }
    // An alert of ours is up and there is nowhere else to paste: stepping aside would end
    // it unanswered, and the keystroke would land in it.
    if (!m_pasteEngine->focusCanLeave()) {
        m_platform.sounds.beep();
        return false;
    }
    return true;
}

// The clip is taken by value: callers pass history entries, and the history is replaced
// when the clip moves to the top.
void AppDelegate::paste(std::shared_ptr<ClipboardItem> clip, bool forceRaw, bool skipReorder)
{
    if (!clip)
        return;
    // Option inverts the preference. With alwaysPasteRaw on and Option up, true != false gives
    // plain text; with Option held, true != true keeps the formats. forceRaw overrides both.
    bool plainText = forceRaw || (m_prefs.alwaysPasteRaw() != optionKeyHeld());
    if (!canPaste(*clip, plainText))
        return;
    pasteChecked(clip, plainText, skipReorder);
}

// Call only after canPaste has agreed: from here on the history, the flags and the hotkey change
// with no way back.
void AppDelegate::pasteChecked(std::shared_ptr<ClipboardItem> const& clip, bool plainText, bool skipReorder)
{
    // Makes the poller pass over the next clipboard change, which here is the paste's own write.
    auto skipNextChange = [this] {
        if (m_clipboardMonitor)
            m_clipboardMonitor->skipNextChange = true;
    };
    // clipRevolver has already taken its clip out of the history, so there is nothing to move, and
    // the paste's write must not bring it back.
    if (skipReorder) {
        skipNextChange();
    } else if (m_prefs.lastClipOnTop()) {
        auto const& history = clipboardStore.history();
        // Compared by id, not by pointer. A clip that is not in the history, as an archived one
        // may be, leaves the skip flag unset, so the poller treats the paste's write as an
        // ordinary change.
        auto found = std::ranges::find_if(history, [&](auto const& item) { return item->id() == clip->id(); });
        if (found != history.end()) {
            // A copy of the pointer, since moving the clip replaces the list that found points
            // into.
            auto inHistory = *found;
            clipboardStore.moveClipToTop(inHistory);
            skipNextChange();
        }
    } else {
        skipNextChange();
    }
    m_archiveHotkeyPasteCoordinator.stopListening();
    // The engine's own keystroke is a Command+V too; while this flag is set, armArchivePaste drops
    // one instead of starting a gesture.
    if (m_commandVMonitor)
        m_commandVMonitor->shouldIgnoreNextCommandV = true;
    // Comes before both timers below, which capture the number stored here.
    suspendCommandVHotkey();
    afterSuspension(commandVIgnoreWindow, &AppDelegate::clearCommandVIgnoreFlag);
    m_pasteEngine->pasteClip(*clip, plainText);
    afterSuspension(commandVRestoreDelay, &AppDelegate::restoreCommandVHotkey);
}

void AppDelegate::suspendCommandVHotkey() { m_commandVSuspension = m_pasteEngine->suspendCommandVHotkey(); }

// Runs the step later, but only if the suspension current now is still current then. If one paste
// holds suspension 4 and a second takes 5 before the delay is over, the timers of 4 do nothing,
// and the hotkey stays away until those of 5 run.
void AppDelegate::afterSuspension(double seconds, void (AppDelegate::*step)())
{
    after(seconds, [suspension = m_commandVSuspension, step](AppDelegate& self) {
        if (suspension == self.m_pasteEngine->currentCommandVSuspension())
            (self.*step)();
    });
}

void AppDelegate::clearCommandVIgnoreFlag()
{
    if (m_commandVMonitor)
        m_commandVMonitor->shouldIgnoreNextCommandV = false;
}

void AppDelegate::restoreCommandVHotkey() { m_pasteEngine->restoreCommandVHotkey(m_commandVSuspension); }

void AppDelegate::handleClipBarPaste(std::shared_ptr<ClipboardItem> const& clip)
{
    // Tells handleCommandReleased that the bar has done its work; otherwise letting go of Command
    // would paste the selected clip a second time.
    didPasteWhileClipBarOpen = true;
    paste(clip, false, false);
}

void AppDelegate::handleHotkeyAction(HotkeyAction action)
{
    // A copy, so the entries stay in place while a paste reorders the store's own list.
    auto history = clipboardStore.history();
    switch (action.kind) {
    case K::pasteClip:
        // The value is an index from zero: with three clips, 0 to 2 paste and 3 or a negative
        // value does nothing.
        if (action.value >= 0 && std::int64_t(history.size()) > action.value)
            paste(history[std::size_t(action.value)], false, false);
        break;
    case K::pasteArchiveHotkey:
        m_archiveHotkeyPasteCoordinator.handleSlotHotkey(action.value);
        break;
    case K::clipBarMoveFocus:
        moveClipBarFocusFromHotkey(action.value);
        break;
    case K::toggleHistory:
        showHistoryBrowserWindow();
        break;
    case K::toggleArchive:
        showArchiveBrowserWindow();
        break;
    case K::toggleClipBar:
        toggleClipBarPanel();
        break;
    case K::archivePasteArmReleased:
        if (m_commandVMonitor)
            m_commandVMonitor->cancelPendingHoldOpen();
        // Catches a release the watch has not reported: it is still watching although Command is
        // already up.
        if (m_clipBarCommandReleaseMonitor.isWatching() && !isCommandKeyDown(m_platform.keyEvents))
            handleCommandReleased();
        break;
    case K::armArchivePaste:
        armArchivePaste();
        break;
    case K::pasteRaw:
        if (!history.empty())
            paste(history.front(), true, false);
        break;
    case K::clipAppend:
        clipAppend();
        break;
    case K::clipRevolver:
        clipRevolver();
        break;
    case K::pasteRawKey:
        if (!history.empty()) {
            auto clip = history.front();
            // Forces plain text only if the clip has some; otherwise the preference and the Option
            // key decide.
            paste(clip, clip->plainText().has_value(), false);
        }
        break;
    case K::toggleHistoryBrowser:
        toggleHistoryBrowserWindow();
        break;
    case K::toggleArchiveBrowser:
        toggleArchiveBrowserWindow();
        break;
    case K::clipBarFlip:
        postClipBarFlip();
        break;
    }
}

void AppDelegate::moveClipBarFocusFromHotkey(std::int64_t delta)
{
    if (!clipBarVisible())
        return;
    // Only the sign counts: -5 moves one step back, while 3 and also 0 move one step forward.
    moveClipBarFocus(delta < 0 ? -1 : +1);
}

void AppDelegate::postClipBarFlip()
{
    if (clipBarVisible())
        m_clipBarPanel->view().flipBar();
}

// Pastes the newest clip and drops it, so repeated presses walk through the history: with A, B and
// C they paste A, then B, then C.
void AppDelegate::clipRevolver()
{
    if (clipboardStore.history().empty())
        return;
    auto clip = clipboardStore.history().front();
    // The same choice as in paste, made here because the check has to pass before the clip is
    // removed.
    bool plainText = m_prefs.alwaysPasteRaw() != optionKeyHeld();
    // The clip leaves the history only when it really goes out.
    if (!canPaste(*clip, plainText))
        return;
    clipboardStore.removeFirstClip();
    pasteChecked(clip, plainText, true);
}

void AppDelegate::clipAppend()
{
    // Armed only once the selection is on the clipboard, for that write alone, and only until
    // it has had its chance to reach the poller: a copy another program makes meanwhile is a
    // clip of its own, never merged.
    if (!m_pasteEngine->isAccessibilityTrusted()) {
        m_pasteEngine->requestAccessibilityPermission();
        return;
    }
    if (!m_clipboardMonitor)
        return;
    // Each press makes the earlier ones stale: if a second press raises this from 1 to 2, the
    // callbacks of 1 can no longer arm or disarm anything.
    auto generation = ++m_appendGeneration;
    // Remembered before the wait, so that the copy is made in the application the user was in when
    // pressing the key.
    m_pasteEngine->rememberFrontmostApp();
    m_pasteEngine->waitForModifierRelease([this, alive = Alive(m_alive), generation] {
        if (!alive.lock())
            return;
        m_pasteEngine->activatePreviousApp();
        after(PasteEngine::afterActivationDelay, [generation](AppDelegate& self) { self.copySelectionForAppend(generation); });
    });
}

void AppDelegate::copySelectionForAppend(std::uint64_t generation)
{
    m_pasteEngine->copySelectionToPasteboard(PasteEngine::SelectionCopy::recorded,
        [this, alive = Alive(m_alive), generation](std::optional<std::int64_t> written) {
            // Without a written change there is nothing to append, and after a newer press this
            // one has no say.
            if (!alive.lock() || !written || generation != m_appendGeneration || !m_clipboardMonitor)
                return;
            m_clipboardMonitor->appendOwnWrite(*written);
            after(appendArmWindow, [generation](AppDelegate& self) { self.disarmAppendMode(generation); });
        });
}

void AppDelegate::disarmAppendMode(std::uint64_t generation)
{
    // An older timer must not cut short the window a newer press has opened.
    if (generation == m_appendGeneration && m_clipboardMonitor)
        m_clipboardMonitor->disarmAppend();
}

void AppDelegate::armArchivePaste()
{
    // The paste has been done in our own field, so no keystroke follows that would use up the
    // ignore flag; left set, it would swallow the next Command+V.
    if (m_platform.host.pasteIntoFocusedTextField()) {
        clearCommandVIgnoreFlag();
        return;
    }
    if (m_commandVMonitor && m_commandVMonitor->shouldIgnoreNextCommandV) {
        m_commandVMonitor->shouldIgnoreNextCommandV = false;
        return;
    }
    // With a gesture set, V is held back for now. If the monitor takes it, the slot keys are given
    // up; if not, they start listening. handleCommandReleased passes the V on later if no bar came
    // up.
    if (m_prefs.clipBrowserOpenMode() != CommandVMonitor::noGesture) {
        if (m_commandVMonitor && m_commandVMonitor->handleCommandV())
            m_archiveHotkeyPasteCoordinator.stopListening();
        else
            m_archiveHotkeyPasteCoordinator.startListening();
        return;
    }
    // Without a gesture there is nothing to wait for: the paste goes out at once, and the slot
    // keys stay live while Command is held.
    m_archiveHotkeyPasteCoordinator.startListening();
    passThroughCommandV();
}

void AppDelegate::handleCommandReleased()
{
    if (isCommandKeyDown(m_platform.keyEvents))
        return;
    // Taken before anything below changes them.
    auto selectedClip = m_clipBarPanel ? m_clipBarPanel->keyboardBridge.selectedClip() : nullptr;
    bool barWasVisible = clipBarVisible();
    bool pastedWhileOpen = didPasteWhileClipBarOpen;
    bool shownByGesture = m_commandVMonitor && m_commandVMonitor->clipBarShownByCommandV();

    if (m_commandVMonitor)
        m_commandVMonitor->handleCommandReleased();
    if (m_archiveHotkeyPasteCoordinator.isListening())
        m_archiveHotkeyPasteCoordinator.stopListening();

    // Letting go of Command picks the bar's selected clip, unless a paste was already made while
    // the bar was open.
    if (barWasVisible && !pastedWhileOpen && selectedClip) {
        paste(selectedClip, false, false);
        return;
    }
    // A quick Command+V that never brought up the bar: armArchivePaste held the V back, so it is
    // sent now. With noGesture it has already gone out there.
    if (!shownByGesture && !barWasVisible && m_prefs.clipBrowserOpenMode() != CommandVMonitor::noGesture)
        passThroughCommandV();
}

void AppDelegate::passThroughCommandV()
{
    if (clipBarVisible())
        return;
    if (m_commandVMonitor)
        m_commandVMonitor->shouldIgnoreNextCommandV = true;
    suspendCommandVHotkey();
    // The deadline is a fixed moment, not a wait per poll, so a V that is held down cannot delay
    // the keystroke without end.
    postPassedThroughCommandV(m_commandVSuspension, m_platform.scheduler.now() + passThroughKeyWait);
}

// The user may still hold the V of the Ctrl+V being passed on; a V pressed again while it
// is down does not reach the application, so the keystroke waits for it to come up.
void AppDelegate::postPassedThroughCommandV(std::uint64_t suspension, double deadline)
{
    if (m_platform.keyEvents.isKeyDown(VirtualKey::v) && m_platform.scheduler.now() < deadline) {
        after(passThroughKeyPoll, [suspension, deadline](AppDelegate& self) { self.postPassedThroughCommandV(suspension, deadline); });
        return;
    }
    if (m_pasteEngine->isAccessibilityTrusted()) {
        m_pasteEngine->postKeystroke(VirtualKey::v, ModifierFlag::command);
        m_pasteEngine->playPasteSound();
    } else {
        PasteEngine::printCannotPaste();
        m_pasteEngine->requestAccessibilityPermission();
    }
    // A paste begun meanwhile brings the hotkey back itself, after its own keystroke.
    if (suspension == m_pasteEngine->currentCommandVSuspension())
        afterSuspension(passThroughRestoreDelay, &AppDelegate::restoreCommandVHotkey);
}

// Command+V gesture and archive paste sessions

void AppDelegate::showClipBarFromCommandV() { showClipBar(true); }

void AppDelegate::beginCommandReleaseWatch() { m_clipBarCommandReleaseMonitor.restartWatch(); }

void AppDelegate::archivePasteSessionDidStart()
{
    m_pasteEngine->rememberFrontmostApp();
    // When Command goes up, this watch leads to handleCommandReleased, which ends the session
    // before its time limit.
    m_clipBarCommandReleaseMonitor.restartWatch();
}

void AppDelegate::archivePasteSessionDidEnd()
{
    endArchivePasteSession(clipBarVisible(), m_clipBarCommandReleaseMonitor, m_commandVMonitor.get());
}

void AppDelegate::pasteArchivedClip(std::shared_ptr<ClipboardItem> const& clip)
{
    // Set for the same reason as in handleClipBarPaste: the bar may be up when a slot key is
    // pressed.
    didPasteWhileClipBarOpen = true;
    paste(clip, false, false);
}
