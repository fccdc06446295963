/*
 * Builds the history browser's Sort menu as catalogue keys paired with commands, and carries a
 * chosen command out on the shared store. run() is the one entry for a menu choice: the sorts edit
 * the history through modify(), the paste, reload and archive commands go straight to the store,
 * and the reverse and the delete have methods of their own here.
 */
#include "browsers/HistoryToolbarCommands.h"

#include "platform/StringCatalog.h"
#include "store/ClipSorting.h"
#include "store/ClipboardStore.h"

std::vector<std::vector<HistoryToolbarCommands::Item>> const& HistoryToolbarCommands::sortMenu()
{
    using C = Command;
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static std::vector<std::vector<Item>> const sections {
        {{C::sortByName, catalogKey("browser.history.sortByName")}, {C::sortByDate, catalogKey("browser.history.sortByDate")},
            {C::reverseOrder, catalogKey("browser.history.reverseOrder")}},
        {{C::pasteAll, catalogKey("browser.history.pasteAll")}, {C::pasteAllReversed, catalogKey("browser.history.pasteAllReversed")}},
        {{C::reload, catalogKey("browser.history.reload")}},
        {{C::archiveAll, catalogKey("browser.history.archiveAll")}},
        {{C::deleteAll, catalogKey("browser.history.deleteAll")}},
    };
    return sections;
}

HistoryToolbarCommands::HistoryToolbarCommands(ClipboardStore& store)
    : m_store(store)
{
}

void HistoryToolbarCommands::run(Command command)
{
    using Clips = ClipboardStore::Clips;
    switch (command) {
    case Command::sortByName: m_store.history.modify([](Clips& clips) { sortClipsByTitle(clips); }); break;
    case Command::sortByDate: m_store.history.modify([](Clips& clips) { sortClipsByDateDescending(clips); }); break;
    case Command::reverseOrder: reverseOrder(); break;
    case Command::pasteAll: m_store.pasteAllHistory(); break;
    case Command::pasteAllReversed: m_store.pasteAllHistoryReversed(); break;
    case Command::reload: m_store.reloadHistoryFromDisk(); break;
    case Command::archiveAll: m_store.archiveHistory(); break;
    case Command::deleteAll: deleteAll(); break;
    }
}

void HistoryToolbarCommands::reverseOrder()
{
    // The result depends on the flag, not on the present order, so after a sort by name this gives
    // a date order. With the flag true the oldest clip comes first and the flag turns false; the
    // next run puts the newest first.
    bool const oldestFirst = m_store.isAscending;
    m_store.history.modify([oldestFirst](ClipboardStore::Clips& clips) {
        sortClipsByDate(clips, oldestFirst ? DateOrder::earlierFirst : DateOrder::laterFirst);
    });
    m_store.isAscending = !oldestFirst;
}

void HistoryToolbarCommands::deleteAll()
{
    m_store.history = ClipboardStore::Clips {};
    // Must follow the assignment, so that the emptied list is what gets saved.
    m_store.saveHistory();
}
