/*
 * Checks the archive record ClipSet, its saved JSON form and the table of the 43 archive slots.
 * The helpers build clips with a slot and a lock, send a set through a rapidjson writer and
 * parser, and reduce clips to their IDs, because clips read back are new objects. Dates are set by
 * hand where a change of modifiedAt or the loss of fractions of a second has to show.
 */
#include "model/ArchiveSlots.h"
#include "model/ClipSet.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <numeric>
#include <set>

namespace {

// The text serves as both content and title; slot -1 means that the clip holds no hotkey slot.
std::shared_ptr<ClipboardItem> clip(QString const& text, std::int64_t slot = -1, bool locked = false)
{
    auto c = ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
    c->hotkeyID = slot;
    c->isLocked = locked;
    return c;
}

QByteArray toJSON(ClipSet const& set)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    set.writeJSON(writer);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

std::shared_ptr<ClipSet> fromJSON(QByteArray const& json)
{
    rapidjson::Document document;
    document.Parse(json.constData(), size_t(json.size()));
    return ClipSet::fromJSON(document);
}

std::vector<QUuid> idsOf(ClipSet::Clips const& clips)
{
    std::vector<QUuid> ids;
    for (auto const& c : clips)
        ids.push_back(c->id());
    return ids;
}

}

TEST(ClipSetRecord, NewArchiveIsCreatedAndModifiedNow)
{
    auto before = QDateTime::currentDateTimeUtc();
    auto set = ClipSet::create(QStringLiteral("Work"), {clip("a"), clip("b")});
    EXPECT_EQ(set->name(), QStringLiteral("Work"));
    EXPECT_EQ(set->clips().size(), 2u);
    EXPECT_EQ(set->createdAt(), set->modifiedAt());
    EXPECT_GE(set->createdAt(), before);
    EXPECT_NE(set->id(), ClipSet::create(QStringLiteral("Work"))->id());
    EXPECT_TRUE(ClipSet::create(QStringLiteral("Empty"))->clips().empty());
}

TEST(ClipSetRecord, LockedClipsResistOnlyTheGuardedRemoval)
{
    auto locked = clip("locked", -1, true);
    auto open = clip("open");
    auto set = ClipSet::create(QStringLiteral("A"), {locked, open});
    // A date far back makes a touched modifiedAt show: right after create() the two times could
    // fall in the same millisecond.
    auto const longAgo = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    set->modifiedAt = longAgo;

    // Subscribing publishes nothing by itself, and neither do the three failed removals below; the
    // two that succeed publish once each, which gives 2 at the end.
    int clipsPublished = 0;
    auto subscription = set->clips.sink([&](ClipSet::Clips const&) { ++clipsPublished; });

    EXPECT_FALSE(set->removeClipUnlessLocked(locked->id()));
    EXPECT_FALSE(set->removeClipUnlessLocked(QUuid::createUuid()));
    EXPECT_EQ(set->removeClip(QUuid::createUuid()), nullptr);
    EXPECT_EQ(set->clips().size(), 2u);
    EXPECT_EQ(set->modifiedAt(), longAgo);
    EXPECT_EQ(clipsPublished, 0);

    EXPECT_TRUE(set->removeClipUnlessLocked(open->id()));
    EXPECT_EQ(idsOf(set->clips()), std::vector<QUuid> {locked->id()});
    EXPECT_GT(set->modifiedAt(), longAgo);

    // Answers the removed clip itself, where an unknown ID gave null above.
    EXPECT_EQ(set->removeClip(locked->id()), locked) << "the unguarded removal ignores the lock";
    EXPECT_TRUE(set->clips().empty());
    EXPECT_EQ(clipsPublished, 2);
}

TEST(ClipSetRecord, NextFreeHotkeySlotIsTheLowestUnused)
{
    // Slots run from 0 to 42. Held values outside that range are ignored, repeated ones count once
    // ({0, 0, 1} gives 2), and -1 is the answer when all 43 are taken.
    std::vector<std::int64_t> allSlots(archiveSlotIDs().begin(), archiveSlotIDs().end());
    std::vector<std::int64_t> allButLast(allSlots.begin(), allSlots.end() - 1);
    struct Case {
        char const* name;
        std::vector<std::int64_t> held;
        std::int64_t next;
    } const cases[] = {
        {"0 1 3", {0, 1, 3}, 2},
        {"no clips", {}, 0},
        {"all 43", allSlots, -1},
        {"all but 42", allButLast, 42},
        {"none and out of range", {-1, 57, -5}, 0},
        {"duplicates", {0, 0, 1}, 2},
    };
    for (auto const& c : cases) {
        ClipSet::Clips clips;
        for (auto slot : c.held)
            clips.push_back(clip("x", slot));
        EXPECT_EQ(ClipSet::create(QStringLiteral("S"), clips)->nextFreeHotkeySlot(), c.next) << c.name;
    }
}

TEST(ClipSetRecord, TakeContentsSharesTheOtherArchivesClips)
{
    auto set = ClipSet::create(QStringLiteral("Mine"), {clip("old")});
    auto reloaded = ClipSet::create(QStringLiteral("Theirs"), {clip("n1"), clip("n2")});
    reloaded->modifiedAt = QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    auto id = set->id();
    auto created = set->createdAt();

    // Contents means the clips and modifiedAt; the ID, the name and createdAt stay those of the
    // receiving set.
    set->takeContents(*reloaded);
    EXPECT_EQ(set->clips()[0], reloaded->clips()[0]) << "the same clip objects";
    EXPECT_EQ(set->clips().size(), 2u);
    EXPECT_EQ(set->modifiedAt(), reloaded->modifiedAt());
    EXPECT_EQ(set->id(), id);
    EXPECT_EQ(set->name(), QStringLiteral("Mine"));
    EXPECT_EQ(set->createdAt(), created);
}

TEST(ClipSetSavedForm, RoundTripKeepsIdentityOrderAndWholeSecondDates)
{
    // The umlaut and the quotes test the UTF-8 and the escaping of the name.
    auto set = ClipSet::create(QStringLiteral("Räume \"1\""), {clip("first", 3), clip("second"), clip("third", -1, true)});
    // The 999 milliseconds are dropped, not rounded: rounding up would give midnight on 1 March.
    set->modifiedAt = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC);
    auto json = toJSON(*set);
    EXPECT_TRUE(json.startsWith(R"({"clips":[)"));

    auto back = fromJSON(json);
    EXPECT_EQ(back->id(), set->id());
    EXPECT_EQ(back->name(), set->name());
    EXPECT_EQ(idsOf(back->clips()), idsOf(set->clips()));
    EXPECT_EQ(back->clips()[0]->hotkeyID, 3);
    EXPECT_TRUE(back->clips()[2]->isLocked);
    EXPECT_EQ(back->modifiedAt(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC));
    auto created = set->createdAt();
    EXPECT_EQ(back->createdAt(), QDateTime::fromSecsSinceEpoch(created.toSecsSinceEpoch(), Qt::UTC));
}

TEST(ClipSetSavedForm, MissingKeysAndBadClipsMakeTheArchiveUnreadable)
{
    auto json = toJSON(*ClipSet::create(QStringLiteral("N"), {clip("a")}));
    for (auto key : {"clips", "createdAt", "id", "modifiedAt", "name"}) {
        rapidjson::Document document;
        document.Parse(json.constData(), size_t(json.size()));
        // Removing a key changes the document, so each key starts from a fresh parse.
        document.RemoveMember(key);
        EXPECT_THROW(ClipSet::fromJSON(document), SavedFormError) << key;
    }
    QByteArray badClip = json;
    // One unreadable clip rejects the whole set rather than being left out of it.
    badClip.replace("\"isLocked\":false", "\"isLocked\":\"no\"");
    EXPECT_THROW(fromJSON(badClip), SavedFormError);
    QByteArray clipsNotArray = json;
    // Wraps the array in an object under the key x. Both ends are edited so that the text stays
    // valid JSON and just the type of clips is wrong.
    clipsNotArray.replace("\"clips\":[", "\"clips\":{\"x\":[").replace("],\"createdAt\"", "]},\"createdAt\"");
    EXPECT_THROW(fromJSON(clipsNotArray), SavedFormError);
}

TEST(ArchiveSlots, LabelsFollowDigitsLettersPunctuation)
{
    // Slots 0 to 9 are the digits, 10 to 35 the letters (10 is a, 35 is z) and 36 to 42 the
    // punctuation keys; other numbers give a question mark.
    struct Case {
        std::int64_t slot;
        char const* label;
    } const cases[] = {{0, "0"}, {9, "9"}, {10, "a"}, {35, "z"}, {36, "'"}, {37, ";"}, {38, "["}, {39, "]"},
        {40, "\\"}, {41, "-"}, {42, "`"}, {43, "?"}, {-1, "?"}, {1000, "?"}};
    for (auto const& c : cases)
        EXPECT_EQ(archiveSlotLabel(c.slot), QString::fromLatin1(c.label)) << c.slot;
}

TEST(ArchiveSlots, KeyCodesRunOneToNineThenZeroThenTheRest)
{
    // (slot, ANSI virtual key code) of every slot's key, in the list's order.
    std::vector<std::pair<std::int64_t, int>> const expected {
        {1, 18}, {2, 19}, {3, 20}, {4, 21}, {5, 23}, {6, 22}, {7, 26}, {8, 28}, {9, 25}, {0, 29},
        {10, 0}, {11, 11}, {12, 8}, {13, 2}, {14, 14}, {15, 3}, {16, 5}, {17, 4}, {18, 34}, {19, 38},
        {20, 40}, {21, 37}, {22, 46}, {23, 45}, {24, 31}, {25, 35}, {26, 12}, {27, 15}, {28, 1}, {29, 17},
        {30, 32}, {31, 9}, {32, 13}, {33, 7}, {34, 16}, {35, 6},
        {36, 39}, {37, 41}, {38, 33}, {39, 30}, {40, 42}, {41, 27}, {42, 50},
    };
    // The order counts as well: slot 0 stands after 9, as on the keyboard, while archiveSlotIDs()
    // below counts up from 0.
    EXPECT_EQ(archiveSlotKeyCodes(), expected);
    // 10 digits, 26 letters and 7 punctuation keys make 43.
    std::vector<std::int64_t> ids(43);
    std::iota(ids.begin(), ids.end(), 0);
    EXPECT_EQ(archiveSlotIDs(), ids);
}
