#pragma once

#include "platform/Scheduler.h"

#include <cstdint>
#include <memory>
#include <optional>

class ClipboardItem;
class ClipboardStore;
class HotkeyManager;
class Sounds;

class ArchiveHotkeyPasteDelegate {
public:
    virtual ~ArchiveHotkeyPasteDelegate() = default;
    virtual void archivePasteSessionDidStart() = 0;
    virtual void archivePasteSessionDidEnd() = 0;
    virtual void pasteArchivedClip(std::shared_ptr<ClipboardItem> const& clip) = 0;
};

// While Command stays down after Command+V, listens for a short time for an archive slot
// key and pastes the active archive's clip in that slot. A session swaps the history digit
// hotkeys for the slot hotkeys and swaps them back when it ends.
class ArchiveHotkeyPasteCoordinator {
public:
    static constexpr double pollInterval = 0.05;
    static constexpr double maxListenDuration = 8.0;

    ArchiveHotkeyPasteCoordinator(ClipboardStore& store, Scheduler& scheduler, Sounds& sounds,
        ArchiveHotkeyPasteDelegate* delegate, HotkeyManager* hotkeyManager);
    ~ArchiveHotkeyPasteCoordinator();
    ArchiveHotkeyPasteCoordinator(ArchiveHotkeyPasteCoordinator const&) = delete;
    ArchiveHotkeyPasteCoordinator& operator=(ArchiveHotkeyPasteCoordinator const&) = delete;

    // Both are held without ownership; clear them before they go away.
    void setDelegate(ArchiveHotkeyPasteDelegate* delegate) { m_delegate = delegate; }
    void setHotkeyManager(HotkeyManager* hotkeyManager) { m_hotkeyManager = hotkeyManager; }

    // Starts a session, or restarts the running one's time window.
    void startListening();
    void stopListening();
    // False when no session was running.
    bool handleSlotHotkey(std::int64_t slot);

    bool isListening() const { return m_isListening; }
    std::optional<double> sessionStartedAt() const { return m_sessionStartedAt; }
    bool hasTimer() const { return m_hotkeyTimer != nullptr; }

private:
    void startPollTimer();
    void poll();

    ClipboardStore& m_store;
    Scheduler& m_scheduler;
    Sounds& m_sounds;
    ArchiveHotkeyPasteDelegate* m_delegate;
    HotkeyManager* m_hotkeyManager;
    bool m_isListening = false;
    std::unique_ptr<Timer> m_hotkeyTimer;
    // On the scheduler's monotonic clock, so a change of the wall clock cannot keep the
    // slot keys taken or end a session early.
    std::optional<double> m_sessionStartedAt;
};
