/*
 * Runs the session in which a slot key pastes from the active archive. A slot key, the time limit
 * and an outside call all end it through stopListening, so the hotkeys are given back and the
 * delegate is told once per session.
 */
#include "app/ArchiveHotkeyPasteCoordinator.h"

#include "app/HotkeyManager.h"
#include "model/ClipboardItem.h"
#include "platform/Sounds.h"
#include "store/ClipboardStore.h"

ArchiveHotkeyPasteCoordinator::ArchiveHotkeyPasteCoordinator(ClipboardStore& store, Scheduler& scheduler, Sounds& sounds,
    ArchiveHotkeyPasteDelegate* delegate, HotkeyManager* hotkeyManager)
    : m_store(store)
    , m_scheduler(scheduler)
    , m_sounds(sounds)
    , m_delegate(delegate)
    , m_hotkeyManager(hotkeyManager)
{
}

ArchiveHotkeyPasteCoordinator::~ArchiveHotkeyPasteCoordinator() = default;

void ArchiveHotkeyPasteCoordinator::startListening()
{
    // Set on every call: a second start 5 seconds in moves the end from 8 to 13 seconds. The
    // hotkeys are registered only the first time.
    m_sessionStartedAt = m_scheduler.now();
    if (!m_isListening) {
        m_isListening = true;
        if (m_hotkeyManager)
            m_hotkeyManager->registerArchiveSlotHotkeys();
    }
    if (m_delegate)
        m_delegate->archivePasteSessionDidStart();
    startPollTimer();
}

void ArchiveHotkeyPasteCoordinator::startPollTimer()
{
    m_hotkeyTimer.reset();
    // The timer belongs to the coordinator and dies with it.
    m_hotkeyTimer = m_scheduler.startTimer(pollInterval, true, [this] { poll(); });
}

void ArchiveHotkeyPasteCoordinator::poll()
{
    if (!m_isListening) {
        m_hotkeyTimer.reset();
        return;
    }
    if (m_sessionStartedAt && m_scheduler.now() - *m_sessionStartedAt > maxListenDuration)
        stopListening();
}

void ArchiveHotkeyPasteCoordinator::stopListening()
{
    if (!m_isListening)
        return;
    // Cleared first, so a call that comes back here from the delegate returns at once.
    m_isListening = false;
    m_hotkeyTimer.reset();
    m_sessionStartedAt.reset();
    if (m_hotkeyManager)
        m_hotkeyManager->unregisterArchiveSlotHotkeys();
    if (m_delegate)
        m_delegate->archivePasteSessionDidEnd();
}

bool ArchiveHotkeyPasteCoordinator::handleSlotHotkey(std::int64_t slot)
{
    if (!m_isListening)
        return false;
    // Ended before the paste, whose own stopListening then finds nothing to do.
    stopListening();
    if (!m_delegate)
        return true;
    if (auto archive = m_store.activeClipSet()) {
        // If two clips share a slot, the first one is pasted.
        for (auto const& clip : archive->clips()) {
            if (clip->hotkeyID == slot) {
                m_delegate->pasteArchivedClip(clip);
                return true;
            }
        }
    }
    m_sounds.beep();
    return true;
}
