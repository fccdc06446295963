/*
 * Registers key combinations with the hotkey center and keeps a table from id to action. A
 * successful registration enters the list of all refs and the table, and most also enter a role or
 * group through which they can be removed on their own. An event is looked up by its id at once,
 * and the action found goes to the delegate in a posted call. The digit hotkeys and the archive
 * slot hotkeys take turns: registering the slots removes the digits, and unregistering the slots
 * brings the digits back.
 */
#include "app/HotkeyManager.h"

#include "model/ArchiveSlots.h"
#include "model/PreferencesManager.h"
#include "platform/KeyEvents.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <array>

namespace {

using K = HotkeyAction::Kind;
constexpr std::uint32_t command = HotkeyModifier::command;
constexpr std::uint32_t controlShift = HotkeyModifier::control | HotkeyModifier::shift;
constexpr std::uint32_t commandOption = HotkeyModifier::command | HotkeyModifier::option;
constexpr std::uint32_t commandControl = HotkeyModifier::command | HotkeyModifier::control;
constexpr std::uint32_t commandOptionControl = commandOption | HotkeyModifier::control;

// The position decides the clip, not the size of the code: the first entry pastes clip 0 under id
// 1, the fifth (23) clip 4 under id 5, the tenth clip 9 under id 10.
constexpr std::array<std::uint16_t, 10> historyDigitKeyCodes {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
constexpr std::uint16_t keyH = 4;
constexpr std::uint16_t keyA = 0;

struct ClipBarHotkey {
    std::uint32_t id;
    std::uint16_t keyCode;
    std::uint32_t modifiers;
    HotkeyAction action;
};

// The ids must stay within `firstClipBarID` and `lastClipBarID`, because removing the group erases
// just that range from the table. Right and up step by -1, left and down by +1, both with Command
// and without it.
std::array<ClipBarHotkey, 9> const clipBarHotkeys {{
    {110, VirtualKey::rightArrow, command, HotkeyAction::clipBarMoveFocus(-1)},
    {111, VirtualKey::leftArrow, command, HotkeyAction::clipBarMoveFocus(+1)},
    {112, VirtualKey::upArrow, command, HotkeyAction::clipBarMoveFocus(-1)},
    {113, VirtualKey::downArrow, command, HotkeyAction::clipBarMoveFocus(+1)},
    {114, VirtualKey::rightArrow, 0, HotkeyAction::clipBarMoveFocus(-1)},
    {115, VirtualKey::leftArrow, 0, HotkeyAction::clipBarMoveFocus(+1)},
    {116, VirtualKey::upArrow, 0, HotkeyAction::clipBarMoveFocus(-1)},
    {117, VirtualKey::downArrow, 0, HotkeyAction::clipBarMoveFocus(+1)},
    {118, VirtualKey::c, command, HotkeyAction::of(K::clipBarFlip)},
}};

}

HotkeyManager::HotkeyManager(HotkeyCenter& center, Scheduler& scheduler, PreferencesManager& prefs,
    HotkeyManagerDelegate* delegate)
    : m_center(center)
    , m_scheduler(scheduler)
    , m_prefs(prefs)
    , m_delegate(delegate)
{
    m_center.onHotkeyEvent = [this](std::uint32_t id, bool pressed) { handleHotkeyEvent(id, pressed); };
}

HotkeyManager::~HotkeyManager()
{
    *m_alive = false;
    unregisterAllHotkeys();
    // The handler holds a plain pointer to this manager, so it must not stay in the center after
    // the manager is gone.
    m_center.onHotkeyEvent = nullptr;
}

void HotkeyManager::registerHotkeys()
{
    registerHistoryDigitHotkeys();
    registerArchivePasteArmHotkey();
    // These three have no role or group of their own; once registered they stay until
    // `unregisterAllHotkeys`.
    registerOne(keyH, controlShift, toggleHistoryID, HotkeyAction::of(K::toggleHistory));
    registerOne(keyA, controlShift, toggleArchiveID, HotkeyAction::of(K::toggleArchive));
    registerOne(VirtualKey::c, controlShift, toggleClipBarID, HotkeyAction::of(K::toggleClipBar));
    // The preferences are read only at this moment. A later change takes effect through the
    // matching register or unregister method.
    if (m_prefs.pasteRawOnKey())
        registerPasteRawHotkey();
    if (m_prefs.clipRevolver())
        registerClipRevolverHotkey();
    if (m_prefs.clipAppend())
        registerClipAppendHotkey();
    if (m_prefs.clipPaletteOnHotKey()) {
        registerHistoryBrowserToggleHotkey();
        registerArchiveBrowserToggleHotkey();
    }
}

void HotkeyManager::unregisterAllHotkeys()
{
    // This list also holds the refs kept in the roles and groups, so one pass reaches them all and
    // the containers below only need clearing. A role left set would later hand a dead ref to the
    // center.
    for (auto ref : m_registeredHotkeys)
        m_center.unregisterHotkey(ref);
    m_registeredHotkeys.clear();
    m_hotkeyActions.clear();
    m_historyDigitHotkeyRefs.clear();
    m_archiveSlotHotkeyRefs.clear();
    m_clipBarArrowHotkeyRefs.clear();
    for (auto* role : {&m_pasteRawKeyHotkeyRef, &m_clipRevolverHotkeyRef, &m_clipAppendHotkeyRef,
             &m_historyBrowserToggleHotkeyRef, &m_archiveBrowserToggleHotkeyRef, &m_archivePasteArmHotkeyRef})
        role->reset();
}

void HotkeyManager::registerPasteRawHotkey()
{
    registerSingle(m_pasteRawKeyHotkeyRef, VirtualKey::v, commandOption, pasteRawKeyID, HotkeyAction::of(K::pasteRawKey));
}

void HotkeyManager::unregisterPasteRawHotkey() { unregisterSingle(m_pasteRawKeyHotkeyRef, pasteRawKeyID); }

void HotkeyManager::registerClipRevolverHotkey()
{
    registerSingle(m_clipRevolverHotkeyRef, VirtualKey::v, commandControl, clipRevolverID, HotkeyAction::of(K::clipRevolver));
}

void HotkeyManager::unregisterClipRevolverHotkey() { unregisterSingle(m_clipRevolverHotkeyRef, clipRevolverID); }

void HotkeyManager::registerClipAppendHotkey()
{
    registerSingle(m_clipAppendHotkeyRef, VirtualKey::c, commandOption, clipAppendID, HotkeyAction::of(K::clipAppend));
}

void HotkeyManager::unregisterClipAppendHotkey() { unregisterSingle(m_clipAppendHotkeyRef, clipAppendID); }

void HotkeyManager::registerHistoryBrowserToggleHotkey()
{
    registerSingle(m_historyBrowserToggleHotkeyRef, VirtualKey::v, commandOptionControl, historyBrowserToggleID,
        HotkeyAction::of(K::toggleHistoryBrowser));
}

void HotkeyManager::unregisterHistoryBrowserToggleHotkey()
{
    unregisterSingle(m_historyBrowserToggleHotkeyRef, historyBrowserToggleID);
}

void HotkeyManager::registerArchiveBrowserToggleHotkey()
{
    registerSingle(m_archiveBrowserToggleHotkeyRef, VirtualKey::c, commandOptionControl, archiveBrowserToggleID,
        HotkeyAction::of(K::toggleArchiveBrowser));
}

void HotkeyManager::unregisterArchiveBrowserToggleHotkey()
{
    unregisterSingle(m_archiveBrowserToggleHotkeyRef, archiveBrowserToggleID);
}

void HotkeyManager::registerArchivePasteArmHotkey()
{
    registerSingle(m_archivePasteArmHotkeyRef, VirtualKey::v, command, archivePasteArmID, HotkeyAction::of(K::armArchivePaste));
}

void HotkeyManager::unregisterArchivePasteArmHotkey() { unregisterSingle(m_archivePasteArmHotkeyRef, archivePasteArmID); }

void HotkeyManager::registerHistoryDigitHotkeys()
{
    // Removing the old group first makes a repeated call replace the digits instead of adding them
    // twice.
    unregisterHistoryDigitHotkeys();
    for (std::uint32_t index = 0; index < historyDigitKeyCodes.size(); ++index) {
        // A combination the center refuses is left out of the group, and the remaining digits are
        // still tried.
        if (auto ref = registerOne(historyDigitKeyCodes[index], command, index + 1, HotkeyAction::pasteClip(index)))
            m_historyDigitHotkeyRefs.push_back(*ref);
    }
}

// The range 1 to 10 matches the ids given as `index + 1`.
void HotkeyManager::unregisterHistoryDigitHotkeys() { unregisterGroup(m_historyDigitHotkeyRefs, 1, 10); }

void HotkeyManager::registerClipBarHotkeys()
{
    unregisterClipBarHotkeys();
    for (auto const& hotkey : clipBarHotkeys) {
        if (auto ref = registerOne(hotkey.keyCode, hotkey.modifiers, hotkey.id, hotkey.action))
            m_clipBarArrowHotkeyRefs.push_back(*ref);
    }
}

void HotkeyManager::unregisterClipBarHotkeys() { unregisterGroup(m_clipBarArrowHotkeyRefs, firstClipBarID, lastClipBarID); }

void HotkeyManager::registerArchiveSlotHotkeys()
{
    unregisterArchiveSlotHotkeys();
    // Must follow the line above, whose last step registers the digits again. In the other order
    // digits and slots would both stay registered.
    unregisterHistoryDigitHotkeys();
    for (auto const& [slot, keyCode] : archiveSlotKeyCodes()) {
        // Command with V is the archive paste arm and Command with C flips the clip bar, so a slot
        // on either key gets no hotkey.
        if (keyCode == VirtualKey::c || keyCode == VirtualKey::v)
            continue;
        // Slot 3 becomes id 203, for example.
        auto id = firstArchiveSlotID + static_cast<std::uint32_t>(slot);
        if (auto ref = registerOne(static_cast<std::uint16_t>(keyCode), command, id, HotkeyAction::pasteArchiveHotkey(slot)))
            m_archiveSlotHotkeyRefs.push_back(*ref);
    }
}

void HotkeyManager::unregisterArchiveSlotHotkeys()
{
    // Erases ids 200 to 242, which covers slots 0 to 42; a slot outside that range would leave its
    // action in the table.
    unregisterGroup(m_archiveSlotHotkeyRefs, firstArchiveSlotID, firstArchiveSlotID + 42);
    // The digits come back even when no slot was registered.
    registerHistoryDigitHotkeys();
}

void HotkeyManager::handleHotkeyEvent(std::uint32_t id, bool pressed)
{
    // An id without an entry is ignored, which covers an event that arrives after its hotkey was
    // unregistered.
    auto it = m_hotkeyActions.find(id);
    if (it == m_hotkeyActions.end())
        return;
    auto action = it->second;
    if (!pressed) {
        // Other hotkeys act on the press alone. Only the arm hotkey reports its release, with an
        // action that replaces the one in the table.
        if (id != archivePasteArmID)
            return;
        action = HotkeyAction::of(K::archivePasteArmReleased);
    }
    // Delivered after this event is handled, so a delegate that changes the hotkeys never
    // changes the table while it is being read.
    m_scheduler.post([this, alive = std::weak_ptr<bool>(m_alive), action] {
        // The action was copied into the call, so it is delivered even if its hotkey has been
        // unregistered meanwhile. The delegate is read only now, so one cleared in between
        // receives nothing.
        auto stillAlive = alive.lock();
        if (stillAlive && *stillAlive && m_delegate)
            m_delegate->handleHotkeyAction(action);
    });
}

std::optional<HotkeyCenter::Ref> HotkeyManager::registerOne(std::uint16_t keyCode, std::uint32_t modifiers,
    std::uint32_t id, HotkeyAction action)
{
    auto registration = m_center.registerHotkey(keyCode, modifiers, id);
    // A refused registration leaves no trace in the list or the table.
    if (!registration.ref)
        return std::nullopt;
    m_registeredHotkeys.push_back(*registration.ref);
    m_hotkeyActions.insert_or_assign(id, action);
    return registration.ref;
}

void HotkeyManager::registerSingle(OptionalRef& role, std::uint16_t keyCode, std::uint32_t modifiers,
    std::uint32_t id, HotkeyAction action)
{
    // Must come first: it erases the id from the table, which would remove the new action if done
    // after registering. When the new registration fails, the role stays empty.
    unregisterSingle(role, id);
    role = registerOne(keyCode, modifiers, id, action);
}

void HotkeyManager::unregisterSingle(OptionalRef& role, std::uint32_t id)
{
    // Makes it harmless to unregister a hotkey that was never registered or was refused.
    if (!role)
        return;
    m_center.unregisterHotkey(*role);
    forget(*role);
    m_hotkeyActions.erase(id);
    role.reset();
}

void HotkeyManager::unregisterGroup(std::vector<HotkeyCenter::Ref>& group, std::uint32_t firstID, std::uint32_t lastID)
{
    for (auto ref : group) {
        m_center.unregisterHotkey(ref);
        forget(ref);
    }
    group.clear();
    // Both ends are included. Ids whose registration failed have no entry, and erasing them does
    // nothing.
    for (auto id = firstID; id <= lastID; ++id)
        m_hotkeyActions.erase(id);
}

void HotkeyManager::forget(HotkeyCenter::Ref ref)
{
    // Keeps `unregisterAllHotkeys` from handing the center a ref that has already been given back.
    if (auto it = std::ranges::find(m_registeredHotkeys, ref); it != m_registeredHotkeys.end())
        m_registeredHotkeys.erase(it);
}
