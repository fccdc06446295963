/*
 * Runs tables of small cases through title shortening, the clip sort orders, the search and the
 * joining of clip texts. Most clips carry the same string as title and as content, so a result can
 * be compared as a plain list of titles. Where the expected order or date text depends on
 * language, a guard at the top of the test sets ICU's default locale and must live until the last
 * check. The sorts work in place, while search and joining return new values.
 */
#include "store/ClipJoining.h"
#include "store/ClipSearch.h"
#include "store/ClipSorting.h"
#include "store/ClipTitles.h"
#include "support/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <QTimeZone>

namespace {

using Clips = std::vector<std::shared_ptr<ClipboardItem>>;

// The text becomes both content and title, so a search hit on such a clip doesn't tell which of
// the two matched. A slot of -1 means none: such clips sort behind slot 0.
std::shared_ptr<ClipboardItem> textClip(QString const& text, std::int64_t slot = -1)
{
    auto clip = ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
    clip->hotkeyID = slot;
    return clip;
}

// Comparing titles instead of pointers makes a failed check print a readable order.
QStringList titles(Clips const& clips)
{
    QStringList out;
    for (auto const& clip : clips)
        out << clip->menuTitle;
    return out;
}

QString times(QString const& unit, int count) { return unit.repeated(count); }

// Runs the body with ICU's default locale set, then puts the old one back.
struct ScopedLocale {
    // The old default is copied in the initialiser, before the body replaces it. The default
    // belongs to the whole process, so anything else that asks ICU for it meanwhile sees the new
    // one.
    explicit ScopedLocale(char const* name) : saved(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    // Runs when an assertion leaves the test early too, so the next test starts with the former
    // locale.
    ~ScopedLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved, status);
    }
    // Held by value because ICU returns a reference to its default.
    icu::Locale saved;
};

}

// Up to 60 characters a title stays whole; from 61 on it keeps the first 57 and gains three dots,
// which makes 60 again.
TEST(ClipTitles, AreCutByUserPerceivedCharacters)
{
    // Sixty flags take 240 UTF-16 units and must still pass uncut, so counting units or code
    // points would fail here. A cut inside a flag would also leave half a pair.
    QString const flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one character, four UTF-16 units
    // In the mixed case, 58 accented letters and "xyz" make 61 characters in 119 units, so the cut
    // falls after the 57th accented letter.
    QString const accented = QStringLiteral("e\u0301");           // one character, two units
    struct Case {
        QString title;
        QString shown;
    } const cases[] = {
        {times("a", 60), times("a", 60)},
        {times("a", 61), times("a", 57) + "..."},
        {times(flag, 60), times(flag, 60)},
        {times(flag, 61), times(flag, 57) + "..."},
        {times(accented, 58) + "xyz", times(accented, 57) + "..."},
        {QString(), QString()},
    };
    for (auto const& c : cases)
        EXPECT_EQ(shortenedTitle(c.title), c.shown) << c.title.size();
}

TEST(ClipOrdering, TitlesCompareCaseInsensitivelyAndStably)
{
    ScopedLocale english("en_US");
    // 57 is the number of characters a shortened title keeps. With 13 more the titles have 70, are
    // cut to the same shown text and therefore tie, so the one ending in z stays ahead of the one
    // ending in a.
    auto const common = times("x", 57);
    struct Case {
        QStringList titles;
        QStringList sorted;
    } const cases[] = {
        {{"Banana", "apple"}, {"apple", "Banana"}},
        {{"Apple", "apple", "APPLE"}, {"Apple", "apple", "APPLE"}},
        {{"b", "Apple", "a", "apple"}, {"a", "Apple", "apple", "b"}},
        // Long titles sharing their first 57 characters are the same shown title.
        {{common + "zzzzzzzzzzzzz", common + "aaaaaaaaaaaaa", "a"}, {"a", common + "zzzzzzzzzzzzz", common + "aaaaaaaaaaaaa"}},
        // Accents still count.
        {{"\u00e9a", "eb", "ea"}, {"ea", "\u00e9a", "eb"}},
    };
    for (auto const& c : cases) {
        Clips clips;
        for (auto const& title : c.titles)
            clips.push_back(textClip(title));
        sortClipsByTitle(clips);
        EXPECT_EQ(titles(clips), c.sorted) << c.titles.join(',').toStdString();
    }
    // Titles that differ only in case are less in neither direction, which is what lets the stable
    // sort keep their input order.
    EXPECT_TRUE(clipTitleAscending(*textClip("apple"), *textClip("Banana")));
    EXPECT_FALSE(clipTitleAscending(*textClip("apple"), *textClip("Apple")));
    EXPECT_FALSE(clipTitleAscending(*textClip("Apple"), *textClip("apple")));
}

TEST(ClipOrdering, SlotsFirstThenTitles)
{
    Clips clips {textClip("five", 5), textClip("zeta"), textClip("zero", 0), textClip("Alpha"), textClip("two", 2), textClip("alpha")};
    sortClipsByHotkeyThenTitle(clips);
    // Slots run 0, 2, 5 whatever their titles; the rest follow by title, with "Alpha" before
    // "alpha" because it came first.
    EXPECT_EQ(titles(clips), (QStringList {"zero", "two", "five", "Alpha", "alpha", "zeta"}));
    // A slot outranks the title, so "z" in slot 0 precedes "a" without one. Two clips in the same
    // slot fall back to their titles.
    EXPECT_TRUE(clipHotkeyThenTitleAscending(*textClip("z", 0), *textClip("a")));
    EXPECT_TRUE(clipHotkeyThenTitleAscending(*textClip("a", 3), *textClip("b", 3)));
}

TEST(ClipOrdering, DatesSortStablyBothWays)
{
    auto base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    Clips clips {textClip("b"), textClip("a"), textClip("c"), textClip("a2")};
    clips[0]->createdAt = base.addSecs(20);
    clips[1]->createdAt = base.addSecs(10);
    clips[2]->createdAt = base.addSecs(30);
    clips[3]->createdAt = base.addSecs(10);
    // The copy has its own order but shares the clip objects, so both sorts start from b, a, c,
    // a2.
    auto ascending = clips;
    sortClipsByDateAscending(ascending);
    EXPECT_EQ(titles(ascending), (QStringList {"a", "a2", "b", "c"}));
    auto descending = clips;
    sortClipsByDateDescending(descending);
    // The clips "a" and "a2" have the same time and keep their input order here too. Reversing the
    // ascending result would give "a2" before "a" and fail.
    EXPECT_EQ(titles(descending), (QStringList {"c", "b", "a", "a2"}));
}

TEST(ClipSearch, FindsByTitleOrTextInEachScopeOnce)
{
    auto shared = textClip("shared abc");
    auto onlyHistory = textClip("History ABC note");
    // Its title lacks the query, so finding "other" proves that the content is searched as well.
    auto untitled = ClipboardItem::create({{PasteboardType::string, QByteArray("body with AbC inside")}}, "other", std::nullopt);
    auto archived = textClip("archived abc");
    auto miss = textClip("nothing here");
    Clips history {onlyHistory, shared, untitled, miss};
    // The shared clip sits in the history and in both sets, yet each result lists it once, at the
    // place where it is met first: among the history clips, or after "archived abc" when only the
    // archive is searched.
    auto archive = ClipSet::create("A", {archived, shared});
    auto second = ClipSet::create("B", {shared, textClip("xyz")});
    std::vector<std::shared_ptr<ClipSet>> sets {archive, second};

    struct Case {
        QString query;
        ClipSearchScope scope;
        QStringList found;
    } const cases[] = {
        {"  ABC\n", ClipSearchScope::historyAndArchive, {"History ABC note", "shared abc", "other", "archived abc"}},
        {"abc", ClipSearchScope::historyOnly, {"History ABC note", "shared abc", "other"}},
        {"abc", ClipSearchScope::archiveOnly, {"archived abc", "shared abc"}},
        {"xyz", ClipSearchScope::historyOnly, {}},
        {"xyz", ClipSearchScope::historyAndArchive, {"xyz"}},
        {"   \t", ClipSearchScope::historyAndArchive, {}},
        {"", ClipSearchScope::historyAndArchive, {}},
    };
    // The query is trimmed before matching, so "  ABC\n" works like "abc", and one made of blanks
    // alone finds nothing instead of everything.
    for (auto const& c : cases)
        EXPECT_EQ(titles(searchClips(c.query, c.scope, history, sets)), c.found) << c.query.toStdString();
}

TEST(ClipSearch, LowerCasesByTheDefaultMappingAndMatchesEquivalentSpellings)
{
    struct Case {
        QString text;
        QString query;
        bool found;
    } const cases[] = {
        {QStringLiteral("Caf\u00e9 menu"), QStringLiteral("cafe\u0301"), true},
        {QStringLiteral("CAFE\u0301"), QStringLiteral("caf\u00e9"), true},
        {QStringLiteral("Caf\u00e9"), QStringLiteral("\u00c9"), true},
        {QStringLiteral("\u0130stanbul"), QStringLiteral("i\u0307stanbul"), true},
        {QStringLiteral("\U00010400 wide"), QStringLiteral("\U00010428"), true},
        // Capital sigma lowers to the final form at the end of a word.
        {QStringLiteral("\u039F\u0394\u039F\u03A3 x"), QStringLiteral("\u03bf\u03b4\u03bf\u03c2"), true},
        {QStringLiteral("\u039F\u0394\u039F\u03A3 x"), QStringLiteral("\u03bf\u03b4\u03bf\u03c3"), false},
        {QStringLiteral("STRASSE"), QStringLiteral("stra\u00df"), false},
    };
    for (auto const& c : cases) {
        Clips history {textClip(c.text)};
        EXPECT_EQ(searchClips(c.query, ClipSearchScope::historyOnly, history, {}).size(), c.found ? 1u : 0u) << c.text.toStdString();
    }
}

TEST(ClipJoining, JoinsTrimmedTextsWithTheSeparator)
{
    auto image = ClipboardItem::create({{PasteboardType::png, QByteArray("\x89PNG")}}, QString(), std::nullopt);
    // Order false reads the list backwards, so " one " at the end comes out first. The blank clip
    // and the image add neither text nor a separator, and each remaining text is trimmed before
    // joining.
    Clips newestFirst {textClip("two\n"), textClip("  \n\t"), image, textClip(" one ")};
    struct Case {
        Clips clips;
        bool keepOrder;
        QString joined;
    } const cases[] = {
        {newestFirst, false, "one\n--\ntwo"},
        {newestFirst, true, "two\n--\none"},
        {{textClip("solo")}, false, "solo"},
        {{textClip("   "), image}, false, ""},
        {{}, true, ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(joinedClipText(c.clips, c.keepOrder, QStringLiteral("--")), c.joined) << c.joined.toStdString();
}

TEST(ClipJoining, SeparatorTakesDateAndTimeOfTheLocale)
{
    ScopedLocale english("en_US");
    auto now = QDateTime(QDate(2026, 3, 4), QTime(15, 6, 7));
    InMemoryUserDefaults defaults;
    // Nothing has been stored under SeparatorString yet, so this checks the built-in separator
    // with its date filled in.
    auto longDate = expandedSeparator(defaults, now);
    EXPECT_EQ(longDate, QStringLiteral("--- March 4, 2026 ----"));

    defaults.setObject(QStringLiteral("[^t] ^d ^d"), QStringLiteral("SeparatorString"));
    // Every ^d is replaced, not just the first, and ^t takes the time, 15:06:07 becoming 3:06:07.
    // The checks cover the start and the end only, since the space before PM differs between ICU
    // releases.
    auto expanded = expandedSeparator(defaults, now);
    EXPECT_TRUE(expanded.startsWith(QStringLiteral("[3:06:07"))) << expanded.toStdString();
    EXPECT_TRUE(expanded.endsWith(QStringLiteral("March 4, 2026 March 4, 2026"))) << expanded.toStdString();

    defaults.setObject(QString(), QStringLiteral("SeparatorString"));
    EXPECT_EQ(joinedClipText({textClip("b"), textClip("a")}, false, defaults), QStringLiteral("a\n\nb"));
}
