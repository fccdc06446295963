/*
 * Reorders the active clip set, runs searches and sorts their results, and hands the joined
 * history text on for pasting. Each sort works on a local list that is then assigned back whole.
 * Sorting a clip set also stamps it, saves and notifies, while sorting search results changes only
 * what is shown.
 */
#include "store/ClipboardStore.h"

#include "model/PreferencesManager.h"
#include "store/ClipJoining.h"
#include "store/ClipSearch.h"
#include "store/ClipSorting.h"

template<typename Sort>
void ClipboardStore::sortActiveArchive(Sort sort)
{
    auto active = activeClipSet();
    if (!active)
        return;
    auto clips = active->clips();
    sort(clips);
    active->clips = std::move(clips);
    // Set before saveArchives, which encodes the set as it stands at that moment.
    active->modifiedAt = SavedForm::savableNow();
    saveArchives();
    objectWillChange.send();
}

void ClipboardStore::sortArchiveByHotkey() { sortActiveArchive(sortClipsByHotkeyThenTitle); }

void ClipboardStore::sortArchiveByTitle() { sortActiveArchive(sortClipsByTitle); }

void ClipboardStore::sortArchiveByDate() { sortActiveArchive(sortClipsByDateDescending); }

void ClipboardStore::reverseArchiveOrder()
{
    // sortActiveArchive would return quietly without a set, but the flag below would still flip.
    if (!activeClipSet())
        return;
    // The flag holds the order this call applies, not the present one: true sorts ascending now
    // and descending next time. The clips are sorted by date, so an order by title or hotkey is
    // lost, not reversed.
    sortActiveArchive(isArchiveAscending ? sortClipsByDateAscending : sortClipsByDateDescending);
    isArchiveAscending = !isArchiveAscending;
}

void ClipboardStore::search(QString const& query, SearchScope scope)
{
    auto clipScope = scope == SearchScope::historyOnly ? ClipSearchScope::historyOnly
        : scope == SearchScope::archiveOnly             ? ClipSearchScope::archiveOnly
                                                        : ClipSearchScope::historyAndArchive;
    searchResults = searchClipsInBatch(query, clipScope, history(), clipSets(),
        [this](auto const& clips, QString const& q) { return m_searchCache.matchAll(clips, q); });
    // Only a search that reached every clip knows which entries are gone.
    if (clipScope == ClipSearchScope::historyAndArchive && !query.trimmed().isEmpty())
        m_searchCache.sweep();
}

void ClipboardStore::sortSearchResultsByTitle()
{
    auto clips = searchResults();
    sortClipsByTitle(clips);
    searchResults = std::move(clips);
}

void ClipboardStore::sortSearchResultsByDate()
{
    auto clips = searchResults();
    sortClipsByDateDescending(clips);
    searchResults = std::move(clips);
}

void ClipboardStore::pasteAllHistory() { pasteJoinedHistory(false); }

void ClipboardStore::pasteAllHistoryReversed() { pasteJoinedHistory(true); }

void ClipboardStore::pasteJoinedHistory(bool keepOrder)
{
    auto text = joinedClipText(history(), keepOrder, prefs.defaults());
    if (!text.isEmpty() && onPasteString)
        onPasteString(text);
}
