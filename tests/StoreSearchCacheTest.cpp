// The folded-text cache gives exactly the answers of the plain search.
#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "store/ClipSearch.h"
#include "store/FoldedTextCache.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

using Clips = std::vector<std::shared_ptr<ClipboardItem>>;

// Pieces that fold in ways worth catching: capitals, dotted capital I, final sigma,
// combining marks in both normalisation forms, emoji beyond the first plane.
QStringList const pieces {QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral(" "), QStringLiteral("\n"),
    QStringLiteral("\u0130"), QStringLiteral("\u03a3\u039f\u03a3"), QStringLiteral("\u00e9"), QStringLiteral("e\u0301"),
    QStringLiteral("\U0001F600"), QStringLiteral("\U00010400"), QStringLiteral("\u00c5"), QStringLiteral("A\u030a"),
    QStringLiteral("x"), QStringLiteral("Zq")};

// The count is in pieces, not in characters: "abc" adds three letters and an emoji adds two UTF-16
// units. Neighbouring pieces can also change how each other fold, as when a sigma piece lands
// before a space or before more letters.
QString randomText(QRandomGenerator& random, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

// Out of four equal draws, one gives rich text without a title, one an image findable by its
// title, and two plain text with a title. The upper bound of bounded is exclusive, so a text has 1
// to 11 pieces.
std::shared_ptr<ClipboardItem> randomClip(QRandomGenerator& random)
{
    auto text = randomText(random, random.bounded(1, 12));
    switch (random.bounded(4)) {
    case 0: return ClipboardItem::create({{PasteboardType::rtf, "{\\rtf1 " + text.toUtf8() + "}"}}, QString(), std::nullopt);
    case 1: return ClipboardItem::create({{QStringLiteral("image/png"), "png"}}, randomText(random, 2), std::nullopt);
    default: return ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, randomText(random, 2), std::nullopt);
    }
}

Clips searchWith(FoldedTextCache& cache, QString const& query, ClipSearchScope scope, Clips const& history,
    std::vector<std::shared_ptr<ClipSet>> const& sets)
{
    return searchClips(query, scope, history, sets, cache.matcher());
}

TEST(FoldedTextCache, FindsWhatThePlainSearchFinds)
{
    // The fixed seed repeats the same clips and queries on every run, so a failing query can be
    // reproduced.
    QRandomGenerator random(2026);
    for (int round = 0; round < 20; ++round) {
        Clips history;
        for (int i = 0; i < 60; ++i)
            history.push_back(randomClip(random));
        Clips archived;
        // About one archived entry in four is the very object already in the history, so a search
        // over both places meets the same clip twice.
        for (int i = 0; i < 40; ++i)
            archived.push_back(random.bounded(4) == 0 ? history[random.bounded(int(history.size()))] : randomClip(random));
        std::vector<std::shared_ptr<ClipSet>> sets {ClipSet::create(QStringLiteral("a"), archived)};
        // One cache serves all 30 queries of a round, so later answers can rest on text folded for
        // earlier ones.
        FoldedTextCache cache;
        for (int q = 0; q < 30; ++q) {
            auto query = randomText(random, random.bounded(1, 3));
            // The cast needs the three scopes to be numbered 0, 1 and 2.
            auto scope = ClipSearchScope(random.bounded(3));
            // The results hold shared pointers, so equality asks for the same clip objects in the
            // same order, not just for equal texts.
            auto plain = searchClips(query, scope, history, sets);
            ASSERT_EQ(searchWith(cache, query, scope, history, sets), plain) << query.toStdString();
            ASSERT_EQ(searchClipsInBatch(query, scope, history, sets,
                          [&cache](auto const& clips, QString const& q) { return cache.matchAll(clips, q); }),
                plain)
                << query.toStdString();
            // Sweeps run after the 10th, 20th and 30th query, so the 11th and 21st show that
            // dropping entries changes no answer.
            if (q % 10 == 9)
                cache.sweep();
        }
    }
}

TEST(FoldedTextCache, FollowsAClipChangedInPlace)
{
    auto clip = ClipboardItem::create({{PasteboardType::string, "old words"}}, QStringLiteral("title"), std::nullopt);
    Clips history {clip};
    FoldedTextCache cache;
    // This first search puts the old text into the cache; without it the later checks would pass
    // even if entries were never refreshed.
    EXPECT_EQ(searchWith(cache, QStringLiteral("OLD"), ClipSearchScope::historyOnly, history, {}).size(), 1u);
    // A tool rewrote the text and the title, the hash left as it was.
    clip->pasteboardData[PasteboardType::string] = "new words";
    clip->menuTitle = QStringLiteral("renamed");
    EXPECT_TRUE(searchWith(cache, QStringLiteral("old"), ClipSearchScope::historyOnly, history, {}).empty());
    EXPECT_EQ(searchWith(cache, QStringLiteral("NEW"), ClipSearchScope::historyOnly, history, {}).size(), 1u);
    EXPECT_EQ(searchWith(cache, QStringLiteral("Renamed"), ClipSearchScope::historyOnly, history, {}).size(), 1u);
}

TEST(FoldedTextCache, SweepDropsClipsNoSearchReached)
{
    Clips history {ClipboardItem::create({{PasteboardType::string, "one"}}, QString(), std::nullopt),
        ClipboardItem::create({{PasteboardType::string, "two"}}, QString(), std::nullopt)};
    FoldedTextCache cache;
    // Both "one" and "two" contain the letter, but the result is ignored: the search runs to mark
    // which clips it reached before the sweep.
    searchWith(cache, QStringLiteral("o"), ClipSearchScope::historyOnly, history, {});
    cache.sweep();
    EXPECT_EQ(cache.size(), 2u);
    // With "two" gone from the history, the next search reaches one clip, and the sweep after it
    // leaves one entry of the two.
    history.pop_back();
    searchWith(cache, QStringLiteral("o"), ClipSearchScope::historyOnly, history, {});
    cache.sweep();
    EXPECT_EQ(cache.size(), 1u);
}

}
