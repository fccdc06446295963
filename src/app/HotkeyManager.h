/*
 * Declares how key combinations become actions for a delegate. Registering fills an id table and
 * lists of refs; an event is resolved through the table, and its action is passed on later by the
 * scheduler. Hotkeys switched one at a time keep an optional ref, while those that change together
 * share a vector.
 */
#pragma once

#include "app/HotkeyAction.h"
#include "platform/HotkeyCenter.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

class PreferencesManager;
class Scheduler;

class HotkeyManagerDelegate {
public:
    virtual ~HotkeyManagerDelegate() = default;
    // Always called on the main queue, after the hotkey event has been handled.
    virtual void handleHotkeyAction(HotkeyAction action) = 0;
};

// Every global hotkey of the program, with the table from hotkey id to action.
class HotkeyManager {
public:
    // Hotkey ids, fixed per combination.
    static constexpr std::uint32_t toggleHistoryID = 100;
    static constexpr std::uint32_t toggleArchiveID = 101;
    static constexpr std::uint32_t toggleClipBarID = 102;
    static constexpr std::uint32_t clipAppendID = 104;
    static constexpr std::uint32_t clipRevolverID = 105;
    static constexpr std::uint32_t pasteRawKeyID = 106;
    static constexpr std::uint32_t historyBrowserToggleID = 107;
    static constexpr std::uint32_t archiveBrowserToggleID = 108;
    // The one id whose release is delivered as well as its press.
    static constexpr std::uint32_t archivePasteArmID = 109;
    static constexpr std::uint32_t firstClipBarID = 110;
    // Inclusive: 110 to 118 are nine ids, one for each clip bar hotkey. A tenth needs this bound
    // raised, or its action would survive removal.
    static constexpr std::uint32_t lastClipBarID = 118;
    // The slot number is added to this, so slot 5 has id 205.
    static constexpr std::uint32_t firstArchiveSlotID = 200;

    // The center, scheduler and preferences are kept by reference and must outlive the manager.
    // The delegate may be null, in which case actions are dropped.
    HotkeyManager(HotkeyCenter& center, Scheduler& scheduler, PreferencesManager& prefs,
        HotkeyManagerDelegate* delegate);
    ~HotkeyManager();
    HotkeyManager(HotkeyManager const&) = delete;
    HotkeyManager& operator=(HotkeyManager const&) = delete;

    // The delegate is held without ownership; clear it before it goes away.
    void setDelegate(HotkeyManagerDelegate* delegate) { m_delegate = delegate; }

    void registerHotkeys();
    void unregisterAllHotkeys();

    void registerPasteRawHotkey();
    void unregisterPasteRawHotkey();
    void registerClipRevolverHotkey();
    void unregisterClipRevolverHotkey();
    void registerClipAppendHotkey();
    void unregisterClipAppendHotkey();
    void registerHistoryBrowserToggleHotkey();
    void unregisterHistoryBrowserToggleHotkey();
    void registerArchiveBrowserToggleHotkey();
    void unregisterArchiveBrowserToggleHotkey();
    void registerArchivePasteArmHotkey();
    void unregisterArchivePasteArmHotkey();

    void registerHistoryDigitHotkeys();
    void unregisterHistoryDigitHotkeys();
    void registerClipBarHotkeys();
    void unregisterClipBarHotkeys();
    // Takes the history digits away for as long as the slots are registered.
    void registerArchiveSlotHotkeys();
    // Also registers the history digits again, so it is more than a removal.
    void unregisterArchiveSlotHotkeys();

    // One hotkey event from the system: looked up now, delivered on the main queue.
    void handleHotkeyEvent(std::uint32_t id, bool pressed);

    std::map<std::uint32_t, HotkeyAction> const& hotkeyActions() const { return m_hotkeyActions; }
    std::vector<HotkeyCenter::Ref> const& registeredHotkeys() const { return m_registeredHotkeys; }
    bool isArchivePasteArmRegistered() const { return m_archivePasteArmHotkeyRef.has_value(); }

private:
    using OptionalRef = std::optional<HotkeyCenter::Ref>;

    // Empty when the center refuses the combination; otherwise the ref has already been recorded.
    std::optional<HotkeyCenter::Ref> registerOne(std::uint16_t keyCode, std::uint32_t modifiers, std::uint32_t id, HotkeyAction action);
    void registerSingle(OptionalRef& role, std::uint16_t keyCode, std::uint32_t modifiers, std::uint32_t id, HotkeyAction action);
    // Does nothing when the role is empty, and leaves it empty.
    void unregisterSingle(OptionalRef& role, std::uint32_t id);
    void unregisterGroup(std::vector<HotkeyCenter::Ref>& group, std::uint32_t firstID, std::uint32_t lastID);
    void forget(HotkeyCenter::Ref ref);

    HotkeyCenter& m_center;
    Scheduler& m_scheduler;
    PreferencesManager& m_prefs;
    HotkeyManagerDelegate* m_delegate;
    // Posted deliveries keep a weak reference to this and give up once the manager is destroyed.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // The refs in the roles and groups below are copies of entries here, so removing one must
    // update both places.
    std::vector<HotkeyCenter::Ref> m_registeredHotkeys;
    std::map<std::uint32_t, HotkeyAction> m_hotkeyActions;
    OptionalRef m_pasteRawKeyHotkeyRef;
    OptionalRef m_clipRevolverHotkeyRef;
    OptionalRef m_clipAppendHotkeyRef;
    OptionalRef m_historyBrowserToggleHotkeyRef;
    OptionalRef m_archiveBrowserToggleHotkeyRef;
    OptionalRef m_archivePasteArmHotkeyRef;
    std::vector<HotkeyCenter::Ref> m_historyDigitHotkeyRefs;
    std::vector<HotkeyCenter::Ref> m_archiveSlotHotkeyRefs;
    std::vector<HotkeyCenter::Ref> m_clipBarArrowHotkeyRefs;
};
