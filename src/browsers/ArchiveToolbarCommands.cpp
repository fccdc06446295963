/*
 * Describes the Sort menu as data and carries out its commands. run hands the sorts and the reload
 * to the store and the rest to the methods below. Those fetch the active archive and stop if there
 * is none; the ones that change it then stamp it, save and notify, in that order.
 */
#include "browsers/ArchiveToolbarCommands.h"

#include "model/PreferencesManager.h"
#include "model/SavedForm.h"
#include "store/ClipJoining.h"
#include "platform/StringCatalog.h"
#include "store/ClipboardStore.h"

std::vector<std::vector<ArchiveToolbarCommands::Item>> const& ArchiveToolbarCommands::sortMenu()
{
    using C = Command;
    // Built once, on the first call, and returned by reference afterwards. The items carry catalog
    // keys, not translated text.
    static std::vector<std::vector<Item>> const sections {
        {{C::sortByHotkey, catalogKey("browser.archive.sortByHotkey")}, {C::sortByName, catalogKey("browser.archive.sortByName")},
            {C::sortByDate, catalogKey("browser.archive.sortByDate")}, {C::reverseOrder, catalogKey("browser.archive.reverseOrder")}},
        {{C::pasteAll, catalogKey("browser.archive.pasteAll")}, {C::pasteAllReversed, catalogKey("browser.archive.pasteAllReversed")}},
        {{C::lockAll, catalogKey("browser.archive.lockAll")}, {C::unlockAll, catalogKey("browser.archive.unlockAll")}},
        {{C::deleteAll, catalogKey("browser.archive.deleteAll")}, {C::reload, catalogKey("browser.archive.reload")}},
    };
    return sections;
}

ArchiveToolbarCommands::ArchiveToolbarCommands(ClipboardStore& store, std::function<void(QString const&)> pasteString)
    : m_store(store)
    , m_pasteString(std::move(pasteString))
{
}

void ArchiveToolbarCommands::run(Command command)
{
    switch (command) {
    case Command::sortByHotkey: m_store.sortArchiveByHotkey(); break;
    case Command::sortByName: m_store.sortArchiveByTitle(); break;
    case Command::sortByDate: m_store.sortArchiveByDate(); break;
    case Command::reverseOrder: m_store.reverseArchiveOrder(); break;
    case Command::pasteAll: pasteAll(false); break;
    case Command::pasteAllReversed: pasteAll(true); break;
    case Command::lockAll: setAllLocked(true); break;
    case Command::unlockAll: setAllLocked(false); break;
    case Command::deleteAll: deleteAll(); break;
    case Command::reload: m_store.reloadActiveArchiveFromDisk(); break;
    }
}

void ArchiveToolbarCommands::pasteAll(bool keepOrder)
{
    auto active = m_store.activeClipSet();
    if (!active)
        return;
    auto text = joinedClipText(active->clips(), keepOrder, m_store.prefs.defaults());
    // An empty joined text is not handed on, so an archive with nothing to paste starts no paste.
    if (!text.isEmpty() && m_pasteString)
        m_pasteString(text);
}

void ArchiveToolbarCommands::setAllLocked(bool locked)
{
    auto active = m_store.activeClipSet();
    if (!active)
        return;
    for (auto const& clip : active->clips())
        clip->isLocked = locked;
    // The stamp is set before the save, so the save sees the new time.
    active->modifiedAt = SavedForm::savableNow();
    m_store.saveArchives();
    m_store.objectWillChange.send();
}

void ArchiveToolbarCommands::deleteAll()
{
    auto active = m_store.activeClipSet();
    if (!active)
        return;
    // The whole list is replaced by an empty one, whatever the clips' locks say; the archive
    // itself stays.
    active->clips = ClipSet::Clips {};
    active->modifiedAt = SavedForm::savableNow();
    m_store.saveArchives();
    m_store.objectWillChange.send();
}
