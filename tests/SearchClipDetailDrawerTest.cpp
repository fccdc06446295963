/*
 * Moves search results into archive slots through SearchClipDetailDrawerModel and checks what
 * happens to the history, the archives, the hotkey IDs and the callbacks. The fixture's drawers
 * append to deleted and moved instead of acting on a window. The move callback waits on the manual
 * scheduler, so a test calls runPending() before it reads moved, also where it expects nothing
 * there.
 */
#include "DrawerArchives.h"
#include "StoreTestFixture.h"
#include "support/ManualScheduler.h"

#include "browsers/SearchClipDetailDrawerModel.h"
#include "model/ArchiveSlots.h"

#include <gtest/gtest.h>

namespace {

using Clip = std::shared_ptr<ClipboardItem>;

class SearchClipDetailDrawerTest : public StoreTest {
protected:
    SearchClipDetailDrawerTest()
    {
        open();
        arrange();
    }
    void arrange()
    {
        // arrange() runs again for each row of the table test below, so moves recorded earlier are
        // dropped. The deleted list is left as it is.
        moved.clear();
        auto sets = DrawerArchives::arrange(*store);
        active = sets.active;
        other = sets.other;
        // Results in an order of their own, so positions differ from the history's.
        store->searchResults = ClipboardStore::Clips {other->clips()[0], active->clips()[1], store->history()[2]};
    }
    // The callbacks hold this and the model is given the fixture's store, so a drawer must not
    // outlive the test.
    SearchClipDetailDrawerModel drawerFor(Clip const& c)
    {
        return SearchClipDetailDrawerModel(c, *store, scheduler, [this](Clip const& d) { deleted.push_back(d); },
            [this](Clip const& m, int index) { moved.emplace_back(m, index); });
    }
    // Compares pointers, so a copy with the same content does not count as an entry.
    int entriesOf(ClipSet const& set, Clip const& c) const { return int(std::ranges::count(set.clips(), c)); }

    ManualScheduler scheduler;
    std::shared_ptr<ClipSet> active;
    std::shared_ptr<ClipSet> other;
    std::vector<Clip> deleted;
    std::vector<std::pair<Clip, int>> moved;
};

TEST_F(SearchClipDetailDrawerTest, AHistoryResultMovesToTheTopOfTheArchiveWithItsResultIndex)
{
    auto result = store->searchResults()[2];
    auto drawer = drawerFor(result);
    drawer.moveClipToSlot(7);
    EXPECT_EQ(active->clips()[0], result);
    EXPECT_EQ(result->hotkeyID, 7);
    EXPECT_EQ(historyTitles(), (QStringList {"h0", "h1"}));
    EXPECT_TRUE(moved.empty()) << "told on the next turn";
    scheduler.runPending();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].second, 2) << "its place among the results, not in the history";
    rebuild();
    open();
    EXPECT_EQ(historyTitles(), (QStringList {"h0", "h1"})) << "the history was saved";
    // Looked up by name, because active still points at the set from before the rebuild.
    auto reread = std::ranges::find_if(store->clipSets(), [](auto const& set) { return set->name() == "active"; });
    ASSERT_NE(reread, store->clipSets().end());
    EXPECT_EQ((*reread)->clips()[0]->menuTitle, "h2") << "the archive was saved";
}

// The clip is shared and not moved out of its archive, so both sets hold the same object. With all
// slots free the first hotkey is slot 0.
TEST_F(SearchClipDetailDrawerTest, AResultOfAnotherArchiveIsHeldByBoth)
{
    auto result = other->clips()[0];
    drawerFor(result).applyFirstHotkey();
    EXPECT_EQ(entriesOf(*active, result), 1);
    EXPECT_EQ(entriesOf(*other, result), 1);
    EXPECT_EQ(result->hotkeyID, 0);
}

// The slot changes from 3 to 9 and the clip stays at index 1. The callback is still told, with the
// clip's index among the results.
TEST_F(SearchClipDetailDrawerTest, AResultOfTheActiveArchiveGetsItsSlotInPlace)
{
    auto result = active->clips()[1];
    result->hotkeyID = 3;
    drawerFor(result).moveClipToSlot(9);
    EXPECT_EQ(entriesOf(*active, result), 1) << "never a second entry";
    EXPECT_EQ(active->clips()[1], result) << "where it was";
    EXPECT_EQ(result->hotkeyID, 9);
    scheduler.runPending();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].second, 1);
}

// A slot has one holder in the archive: the newcomer takes 4 and the former holder drops to -1,
// which means no slot.
TEST_F(SearchClipDetailDrawerTest, TheHolderOfTheSlotKeepsItsPlaceAndLosesTheSlot)
{
    auto holder = active->clips()[0];
    holder->hotkeyID = 4;
    auto result = store->searchResults()[2];
    drawerFor(result).moveClipToSlot(4);
    EXPECT_EQ(entriesOf(*active, holder), 1);
    EXPECT_EQ(holder->hotkeyID, -1);
    EXPECT_EQ(result->hotkeyID, 4);
}

TEST_F(SearchClipDetailDrawerTest, MovesThatMayNotHappenChangeNothing)
{
    struct Case {
        char const* name;
        std::function<void(ClipboardStore&, ClipSet&)> arrange;
        // The slot asked for; -1 asks for none.
        std::int64_t slot;
    };
    Case const cases[] {
        {"locked holder", [](ClipboardStore&, ClipSet& active) {
            active.clips()[0]->hotkeyID = 4;
            active.clips()[0]->isLocked = true;
        }, 4},
        {"locked clip", [](ClipboardStore& store, ClipSet&) { store.searchResults()[2]->isLocked = true; }, 4},
        {"no slot", [](ClipboardStore&, ClipSet&) {}, -1},
        {"no archive", [](ClipboardStore& store, ClipSet&) { store.activeClipSetName = QStringLiteral("gone"); }, 4},
        {"not a result any more", [](ClipboardStore& store, ClipSet&) { store.searchResults = ClipboardStore::Clips {}; }, 4},
    };
    for (auto const& c : cases) {
        arrange();
        // Taken from the history, since the last row empties the results. It comes after arrange()
        // and before the row's own change.
        auto result = store->history()[2];
        c.arrange(*store, *active);
        drawerFor(result).moveClipToSlot(c.slot);
        scheduler.runPending();
        EXPECT_EQ(historyTitles().size(), 3) << c.name;
        EXPECT_EQ(result->hotkeyID, -1) << c.name;
        EXPECT_TRUE(moved.empty()) << c.name;
    }
}

TEST_F(SearchClipDetailDrawerTest, FreeSlotsDeleteAndTypes)
{
    auto result = store->searchResults()[2];
    auto drawer = drawerFor(result);
    EXPECT_EQ(drawer.freeHotkeySlots(), archiveSlotIDs());
    // With slot 0 taken, the free ones start at 1.
    active->clips()[0]->hotkeyID = 0;
    EXPECT_EQ(drawer.freeHotkeySlots().front(), 1);
    // Slots belong to the active archive, so without one there are none to offer.
    store->activeClipSetName = QString();
    EXPECT_TRUE(drawer.freeHotkeySlots().empty());

    drawer.deleteClip();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], result);
    EXPECT_EQ(historyTitles().size(), 3) << "the window deletes, not the drawer";
    EXPECT_EQ(drawer.pasteboardTypes(), QStringList {PasteboardType::string});
}

}
