/*
 * Pins down what the extraction service makes of a text, first through its static functions and
 * then on clips. The static functions take a text and return the result, so tables of input and
 * expected output are enough. The clip operations store such a result as the clip's text and title
 * at once, and report completion later through the scheduler. The tests therefore look at the clip
 * first and count completions after runPending().
 */
#include "tools/ExtractionService.h"

#include "model/ClipboardItem.h"
#include "platform/StringCatalog.h"
#include "support/ManualScheduler.h"
#include "support/ScopedLocale.h"

#include "support/TextCases.h"

#include <gtest/gtest.h>

namespace {

// The closing lines of the statistics, in their fixed order. The labels come from the catalog, so
// they follow the locale that the fixture sets.
QString totals(int unique, int words, int sentences, int letters)
{
    auto line = [](char const* key, int value) { return StringCatalog::shared().text(QString::fromLatin1(key)) + "\t" + QString::number(value) + "\n"; };
    return line("stats.uniqueWords", unique) + line("stats.totalWords", words) + line("stats.totalSentences", sentences)
        + line("stats.totalLetters", letters);
}

}

class ExtractionServiceTest : public ::testing::Test {
protected:
    // Declared first, so the locale is in place before the service is built and is restored after
    // it is gone.
    ScopedLocale locale {"en_US"};
    ManualScheduler scheduler;
    ExtractionService service {scheduler};
    int completions = 0;
    ClipText::Completion completion = [this] { ++completions; };
};

TEST_F(ExtractionServiceTest, EmailAddressesAreLowerCasedDistinctAndSorted)
{
    TextCase const cases[] {
        {"Mail A.B@Ex.com, a.b@ex.com or z@q.museum", "a.b@ex.com\nz@q.museum"},
        {"b@x.io a@x.io B@X.IO", "a@x.io\nb@x.io"},
        {"user@host, @x.com, x@y.c", ""},
        {"", ""},
    };
    expectEachText(cases, [](QString const& text) { return ExtractionService::emailAddresses(text); });
}

TEST_F(ExtractionServiceTest, LinkRunsAroundFullStops)
{
    // The lists fit a sort that ignores case, followed by dropping equal neighbours: b a b becomes
    // a b, while x.com X.COM x.com keeps all three. A run need not be a host, so 3.14159 counts.
    // The colon ends a run, which leaves //host.example, and a closing full stop stays. Letters
    // beyond U+FFFF belong to a run, but an emoji does not.
    TextCase const cases[] {
        {"see www.example.co.uk today", "www.example.co.uk\n"},
        {"b.example.org a.example.com b.example.org", "a.example.com\nb.example.org\n"},
        {"a.example.com a.example.com", "a.example.com\n"},
        {"x.com X.COM x.com", "x.com\nX.COM\nx.com\n"},
        {"Mr. X, A.B, e.g. 3.5 kg", ""},
        {"pi is 3.14159 and a.bc", "3.14159\n"},
        {"ab.cd", "ab.cd\n"},
        {"see x.example.com. Then", "x.example.com.\n"},
        {"(https://host.example/path?q=1)", "//host.example/path?q=1\n"},
        {"\U0001F600www.example.com", "www.example.com\n"},
        {"\U0001F600\U0001D400\U0001D401.example", "\U0001D400\U0001D401.example\n"},
        {"go to cafe\u0301.example/\U0001D400", "cafe\u0301.example/\U0001D400\n"},
        {"no dots here", ""},
        {"...", ""},
    };
    expectEachText(cases, [](QString const& text) { return ExtractionService::urlList(text); });
}

TEST_F(ExtractionServiceTest, WordStatistics)
{
    // Letters are all characters, spaces and punctuation included: "b a. a\nc" has 8. An accent
    // counts together with its base letter, so the sixth text has 18, not 19. A full stop at the
    // very end closes no sentence, hence 0 for "end.". Digits and the curly apostrophe split
    // words.
    TextCase const cases[] {
        {"b a. a\nc", "a\t2\nb\t1\nc\t1\n" + totals(3, 4, 1, 8)},
        {"end.", "end\t1\n" + totals(1, 1, 0, 4)},
        {"a - b", "-\t1\na\t1\nb\t1\n" + totals(3, 3, 0, 5)},
        {"don\u2019t x2y", "don\t1\nt\t1\nx\t1\ny\t1\n" + totals(4, 4, 0, 9)},
        {"a'''' b", "a'\t1\nb\t1\n" + totals(2, 2, 0, 7)},
        {"Is it? Yes! \u00BBcafe\u0301\u00AB", "cafe\u0301\t1\nIs\t1\nit\t1\nYes\t1\n" + totals(4, 4, 2, 18)},
        {"", totals(0, 0, 0, 0)},
    };
    expectEachText(cases, [](QString const& text) { return ExtractionService::wordStatistics(text); });
}

TEST_F(ExtractionServiceTest, WordsThatDifferInCaseAreCountedApartAndListedTogether)
{
    auto const lines = ExtractionService::wordStatistics("the The zebra the apple").split(u'\n');
    EXPECT_EQ(lines[0], "apple\t1");
    // The two spellings share a place between apple and zebra, but their order is left open, so
    // they are compared as a set.
    EXPECT_EQ((QSet<QString> {lines[1], lines[2]}), (QSet<QString> {"the\t2", "The\t1"}));
    EXPECT_EQ(lines[3], "zebra\t1");
}

TEST_F(ExtractionServiceTest, ClipOperationsStoreEvenAnEmptyResultAndTitleUntrimmed)
{
    auto clip = ClipboardItem::create({{PasteboardType::string, "\tnothing here"}, {PasteboardType::html, "<i>x</i>"}}, "old", std::nullopt);
    service.extractEmailAddresses(*clip, completion);
    // The text holds no address, so the empty result replaces both text and title.
    EXPECT_EQ(clip->pasteboardString(), "");
    EXPECT_EQ(clip->menuTitle, "");
    service.replaceText(*clip, "\tfirst\nsecond", completion);
    EXPECT_EQ(clip->menuTitle, "\tfirst\nsecond");
    EXPECT_EQ(clip->pasteboardData.at(PasteboardType::html), "<i>x</i>");
    EXPECT_EQ(completions, 0);
    scheduler.runPending();
    EXPECT_EQ(completions, 2);

    // A clip without text is left alone: no completion is reported and no string type is added.
    auto image = ClipboardItem::create({{PasteboardType::png, "png"}}, "", std::nullopt);
    service.extractURLs(*image, completion);
    service.countWords(*image, completion);
    service.extractEmailAddresses(*image, completion);
    scheduler.runPending();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(image->pasteboardData.size(), 1u);
}

TEST_F(ExtractionServiceTest, HostileInputsFinish)
{
    QString const letters(1'000'000, u'a');
    EXPECT_EQ(ExtractionService::emailAddresses(letters), "");
    EXPECT_EQ(ExtractionService::urlList(letters), "");
    EXPECT_TRUE(ExtractionService::wordStatistics(letters).startsWith(letters + "\t1\n"));
    // Two million letters, the full stop and the closing newline.
    EXPECT_EQ(ExtractionService::urlList(letters + "." + letters).size(), 2'000'002);
    QString const dots = QStringLiteral("a.").repeated(500'000);
    EXPECT_EQ(ExtractionService::urlList(dots), dots + "\n");
    QString many;
    for (int i = 0; i < 40'000; ++i)
        many += QStringLiteral("u%1@ex.com ").arg(i % 1000);
    // 40,000 addresses hold 1,000 distinct ones, u0 to u999, joined by 999 line breaks with none
    // at the end.
    EXPECT_EQ(ExtractionService::emailAddresses(many).count(u'\n'), 999);
}
