/*
 * Checks the text tools from their menu titles and catalog texts down to the arithmetic behind
 * Calculate. The fixture puts data on a pasteboard in memory, runs TextTools::apply() on it and
 * hands back the written text or nothing; on the way it checks that a failure changed nothing and
 * that a success left a single plain-text entry. Language and moment are fixed by the fixture, and
 * tests replace them where they matter. The arithmetic tests call the evaluator directly, without
 * a pasteboard.
 */
#include "tools/TextTools.h"

#include "platform/StringCatalog.h"
#include "support/InMemoryPasteboard.h"
#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <functional>

using Tool = TextTools::Tool;

namespace {

QByteArray const pngBytes = QByteArray("\x89PNG\r\n\x1a\n", 8);

class TextToolsTest : public ::testing::Test {
protected:
    // The tool's written text, or nothing when apply answered false. A written
    // pasteboard must hold the plain text alone.
    std::optional<QString> run(Tool tool, QString const& text)
    {
        pasteboard.simulateCopy({{PasteboardType::string, text.toUtf8()}});
        return runOnPasteboard(tool);
    }

    std::optional<QString> runOnPasteboard(Tool tool)
    {
        // A copy taken before the tool runs, so the comparison after a failure covers every type
        // and all bytes, not just the text.
        auto const before = pasteboard.entries();
        if (!apply(tool)) {
            EXPECT_EQ(pasteboard.entries(), before) << "a failed tool changed the pasteboard";
            return std::nullopt;
        }
        EXPECT_EQ(pasteboard.entries().size(), 1u);
        EXPECT_EQ(pasteboard.entries().front().first, PasteboardType::string);
        return QString::fromUtf8(pasteboard.entries().front().second);
    }

    // What the tool answered; the pasteboard in memory is read at once.
    bool apply(Tool tool)
    {
        // Stays empty if the callback never runs, which is a different failure from a callback
        // that reports false.
        std::optional<bool> written;
        // The callback writes to a local variable, so it has to run before this function returns.
        // The result of apply() is kept in a variable until then instead of being dropped at once.
        auto reading = TextTools::apply(tool, pasteboard, [&](bool w) { written = w; }, now);
        EXPECT_TRUE(written.has_value());
        return written.value_or(false);
    }

    ScopedLocale locale {"en_US"};
    InMemoryPasteboard pasteboard;
    // Month, day, hour, minute and second all have one digit, so a format that pads or fails to
    // pad with zeros shows up in the expected texts.
    QDateTime now {QDate(2026, 3, 7), QTime(9, 5, 3)};
};

QString repeated(QString const& piece, int count) { return piece.repeated(count); }

}

TEST(TextToolCatalogue, ListsTheSeventeenToolsInMenuOrderAndReadsBackOnlyExactTitles)
{
    QStringList const titles {
        "UPPERCASE", "lowercase", "Capitalize", "Remove Styles", "Indent Paragraphs", "Quick Paragraphs",
        "Comment Email (>)", "Strip Email Comments", "Unordered List", "Extract Word List",
        "Extract Email Addresses", "Extract URLs", "Calculate", "Insert Long Date", "Insert Sortable Date",
        "Insert Time", "Insert Date & Time",
    };
    auto const& tools = Tool::allCases();
    // Must stop the test on a mismatch, because the loop indexes titles by the position of the
    // tool.
    ASSERT_EQ(tools.size(), std::size_t(titles.size()));
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i].rawValue(), titles[int(i)]);
        EXPECT_EQ(tools[i].id(), titles[int(i)]);
        EXPECT_EQ(Tool::fromRawValue(titles[int(i)]), tools[i]);
    }
    EXPECT_EQ(tools[5], Tool::makeQuickParagraphs);
    // Near misses: wrong case, a trailing space, "and" for the &, a missing (>) and no text at
    // all. None may be read as a tool.
    for (auto const* text : {"uppercase", "UPPERCASE ", "Insert Date and Time", "Comment Email", ""})
        EXPECT_FALSE(Tool::fromRawValue(QString::fromUtf8(text))) << text;
}

TEST(TextToolCatalogue, HasCatalogTextsAndFiveConsecutiveCategories)
{
    QStringList runs;
    QSet<QString> shownTitles;
    for (auto tool : Tool::allCases()) {
        // A title that still begins with "tool." is taken to be the bare key, shown because the
        // catalog has no text for it.
        EXPECT_FALSE(tool.localizedTitle().startsWith("tool.")) << tool.rawValue().toStdString() << " has no catalog text";
        EXPECT_FALSE(tool.localizedCategory().startsWith("tool.")) << tool.rawValue().toStdString() << " has no category text";
        shownTitles.insert(tool.localizedTitle());
        // A category is added only when it differs from the one before, so a split one appears
        // twice: A A B A gives A B A. Five runs without duplicates therefore mean five unbroken
        // groups.
        if (runs.isEmpty() || runs.last() != tool.localizedCategory())
            runs << tool.localizedCategory();
    }
    EXPECT_EQ(shownTitles.size(), 17);
    EXPECT_EQ(runs.size(), 5);
    EXPECT_EQ(runs.removeDuplicates(), 0) << "a category is split";
    EXPECT_EQ(Tool(Tool::makeQuickParagraphs).localizedTitle(), StringCatalog::shared().text("tool.quickParagraphs"));
}

// In the case rows, a word starts only after white space, so "don't" gets one capital and
// "(quote)" none. The first character takes its full uppercase form, not its title-case form: ß
// becomes SS and the ligature ﬁ becomes FI. The rest of the word is lowercased, with a final sigma
// where Greek needs one. Line ends pass through unchanged.
TEST_F(TextToolsTest, TransformsTextOnItsTrickyInputs)
{
    struct Case {
        Tool tool;
        QString input;
        QString expected;
    };
    // The line tools split at \n only, so a \r stays with its line, as in the last bullet of
    // "b\r\n". Indenting and commenting also prefix the empty line after a final \n, which is why
    // "a\nb\n" ends in a lone tab or "> ". Bulleting drops blank lines, including those of Unicode
    // spaces, and ends without a line break. Stripping removes only leading markers: "> > > word"
    // loses its spaces too, while ">>> word" keeps the one before the word. A URL runs to the next
    // white space, so a comma behind it is kept.
    Case const cases[] {
        {Tool::uppercase, "straße ǆ ﬁ", "STRASSE Ǆ FI"},
        {Tool::uppercase, "a\r\nb\n", "A\r\nB\n"},
        {Tool::lowercase, "ÀB ΟΔΟΣ İ", "àb οδος i̇"},
        {Tool::capitalize, "hello wORLD\tfoo\nbar\r\nbaz", "Hello World\tFoo\nBar\r\nBaz"},
        {Tool::capitalize, "ßtraße don't (quote) ǆungla a\u00A0b", "SStraße Don't (quote) Ǆungla A\u00A0B"},
        {Tool::capitalize, "ΟΔΟΣ e\u0301COLE ﬁsh İSTANBUL", "Οδος E\u0301cole FIsh İstanbul"},
        {Tool::capitalize, "  ", "  "},
        {Tool::removeStyles, "keep\r\nas is ", "keep\r\nas is "},
        {Tool::indentParagraphs, "a\nb\n", "\ta\n\tb\n\t"},
        {Tool::indentParagraphs, "a\r\nb", "\ta\r\n\tb"},
        {Tool::indentParagraphs, "", "\t"},
        {Tool::makeQuickParagraphs, "a\n\nb", "a\n\n\n\nb"},
        {Tool::makeQuickParagraphs, "a\r\nb\n", "a\r\n\nb\n\n"},
        {Tool::commentEmail, "a\nb\n", "> a\n> b\n> "},
        {Tool::commentEmail, "a\r\n> b", "> a\r\n> > b"},
        {Tool::commentEmail, "", "> "},
        {Tool::stripEmailComments, ">>> word", " word"},
        {Tool::stripEmailComments, "> > > word", "word"},
        {Tool::stripEmailComments, ">word\n> >x\n>> y\nno > quote", "word\nx\n y\nno > quote"},
        {Tool::stripEmailComments, "> a\r\n> b\r\n", "a\r\nb\r\n"},
        {Tool::unorderedList, "a\n \t \n\nb\n", "• a\n• b"},
        {Tool::unorderedList, "a\r\n\r\n  \r\nb\r\n", "• a\r\n• b\r"},
        {Tool::unorderedList, "  x \n\u00A0\u3000", "•   x "},
        {Tool::unorderedList, "\n\n", ""},
        {Tool::extractWordList, "one  two,\tthree\nfour\u00A0five\r\n\u2028six", "one\ntwo,\nthree\nfour\nfive\nsix"},
        {Tool::extractWordList, " \n", ""},
        {Tool::extractEmailAddresses, "Write to a.b@ex.com, A.B@EX.COM or <a.b@ex.com>.",
            "a.b@ex.com\nA.B@EX.COM\na.b@ex.com"},
        {Tool::extractEmailAddresses, "user@host, @x.com, x@y, x@y.c", ""},
        {Tool::extractEmailAddresses, "a+b%c@sub.example-1.org1 z@q.io", "a+b%c@sub.example-1.org\nz@q.io"},
        {Tool::extractURLs, "see https://a.b/c, and http://x.y/p?q=1\u00A0next", "https://a.b/c,\nhttp://x.y/p?q=1"},
        {Tool::extractURLs, "https://a.b\r\nhttp://c.d\n", "https://a.b\nhttp://c.d"},
        {Tool::extractURLs, "ftp://a.b HTTP://c.d http:/x", ""},
        {Tool::calculate, " \n 2 + 3 * 4\n", "14"},
        {Tool::calculate, "7 / 2", "3.5"},
    };
    // An expected empty text is not the same as no answer: an extraction that finds nothing still
    // succeeds and writes an empty text.
    for (auto const& c : cases)
        EXPECT_EQ(run(c.tool, c.input), c.expected) << c.tool.rawValue().toStdString() << " on " << c.input.toStdString();
}

TEST_F(TextToolsTest, CaseChangesIgnoreTheUsersLanguage)
{
    ScopedLocale turkish("tr_TR");
    EXPECT_EQ(run(Tool::uppercase, "istanbul"), "ISTANBUL");
    EXPECT_EQ(run(Tool::lowercase, "ISTANBUL"), "istanbul");
    EXPECT_EQ(run(Tool::capitalize, "izmir IZMIR"), "Izmir Izmir");
}

TEST_F(TextToolsTest, EveryTextToolFailsWithoutTouchingAPasteboardThatHasNoText)
{
    struct Case {
        char const* name;
        std::function<void(InMemoryPasteboard&)> fill;
    };
    // The last three are malformed in different ways: bytes that start no valid sequence, a lead
    // byte without its second byte, and an encoded surrogate. A tool must fail on them rather than
    // write text with replacement characters.
    Case const cases[] {
        {"empty", [](auto&) {}},
        {"image only", [](auto& p) { p.simulateCopy({{PasteboardType::png, pngBytes}}); }},
        {"text listed, never delivered", [](auto& p) { p.simulateOwnerWithoutData(QStringList {PasteboardType::string}); }},
        {"invalid UTF-8", [](auto& p) { p.simulateCopy({{PasteboardType::string, QByteArray("caf\xe9 \xff")}}); }},
        {"UTF-8 cut inside a character", [](auto& p) { p.simulateCopy({{PasteboardType::string, QByteArray("caf\xc3")}}); }},
        {"UTF-16 surrogate in UTF-8", [](auto& p) { p.simulateCopy({{PasteboardType::string, QByteArray("\xed\xa0\x80")}}); }},
    };
    for (auto const& c : cases) {
        for (auto tool : Tool::allCases()) {
            // Relies on the order of the tools: from insertLongDate on, they need no text. A new
            // tool that reads text has to come before it, or this loop will skip it.
            if (tool >= Tool::insertLongDate)
                continue;
            pasteboard = InMemoryPasteboard();
            c.fill(pasteboard);
            // Taken after the fill. The count also catches a tool that writes the same data back,
            // which the comparison of entries in runOnPasteboard() cannot see.
            auto const count = pasteboard.changeCount();
            EXPECT_EQ(runOnPasteboard(tool), std::nullopt) << c.name << ", " << tool.rawValue().toStdString();
            EXPECT_EQ(pasteboard.changeCount(), count) << c.name << ", " << tool.rawValue().toStdString();
        }
    }
}

TEST_F(TextToolsTest, EmptyTextIsWrittenBackByEveryToolButCalculate)
{
    for (auto tool : Tool::allCases()) {
        if (tool >= Tool::insertLongDate)
            continue;
        auto const result = run(tool, "");
        if (tool == Tool::calculate) {
            EXPECT_EQ(result, std::nullopt);
            continue;
        }
        // An empty text still counts as one line, so the two prefixing tools write their prefix
        // alone.
        auto const expected = tool == Tool::indentParagraphs ? "\t" : tool == Tool::commentEmail ? "> " : "";
        EXPECT_EQ(result, expected) << tool.rawValue().toStdString();
    }
}

TEST_F(TextToolsTest, WritingReplacesEveryOtherRepresentation)
{
    pasteboard.simulateCopy({{PasteboardType::html, "<b>bold</b>"}, {PasteboardType::rtf, "{\\rtf1 bold}"}, {PasteboardType::string, "bold"}});
    EXPECT_EQ(runOnPasteboard(Tool::removeStyles), "bold");

    // The insert tools read no text, so they work on a pasteboard holding only an image, and
    // replace that image.
    pasteboard.simulateCopy({{PasteboardType::png, pngBytes}});
    EXPECT_EQ(runOnPasteboard(Tool::insertSortableDate), "2026-03-07");
}

TEST_F(TextToolsTest, ARefusedWriteIsNotReportedAsWritten)
{
    pasteboard.simulateCopy({{PasteboardType::string, "text"}});
    pasteboard.refuseWrites = true;
    // Calls apply() directly, so only the answer is checked here: one tool that reads text first
    // and one that does not must both answer false.
    EXPECT_FALSE(apply(Tool::uppercase));
    EXPECT_FALSE(apply(Tool::insertTime));
}

TEST_F(TextToolsTest, InsertToolsWriteTheGivenMomentInTheUsersLocale)
{
    struct Case {
        char const* locale;
        Tool tool;
        QString expected;
    };
    // The long date and the time follow the locale, while the sortable date must read the same in
    // each. The narrow no-break space before AM comes from the locale data, so other data may need
    // another expected text.
    Case const cases[] {
        {"en_US", Tool::insertLongDate, "March 7, 2026"},
        {"en_US", Tool::insertSortableDate, "2026-03-07"},
        {"en_US", Tool::insertTime, "9:05:03\u202FAM"},
        {"en_US", Tool::insertDateTime, "March 7, 2026 at 9:05:03\u202FAM"},
        {"de_DE", Tool::insertLongDate, "7. März 2026"},
        {"de_DE", Tool::insertTime, "09:05:03"},
        {"de_DE", Tool::insertSortableDate, "2026-03-07"},
    };
    for (auto const& c : cases) {
        ScopedLocale locale(c.locale);
        // The text on the pasteboard must not find its way into the result.
        EXPECT_EQ(run(c.tool, "ignored"), c.expected) << c.locale << ", " << c.tool.rawValue().toStdString();
    }
}

TEST_F(TextToolsTest, InsertToolsKeepTheWallClockOfTheMomentsOwnZone)
{
    now = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, 14 * 3600);
    EXPECT_EQ(run(Tool::insertSortableDate, ""), "2026-12-31");
    // This moment is 08:00:01 in UTC, so a tool that converted it to UTC would write 8:00:01
    // instead of 12:00:01.
    now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1), QTimeZone("America/Los_Angeles"));
    EXPECT_EQ(run(Tool::insertDateTime, ""), "January 1, 2027 at 12:00:01\u202FAM");
}

TEST(ArithmeticEvaluation, ReadsOnlyDecimalArithmetic)
{
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // Equal operators group from the left: 10 - 4 - 3 is 3, not 9, and 64 / 4 / 2 is 8, not 32.
    // Signs may be stacked, so --+-2 is -2, and a negative zero prints as 0. Too small a number
    // becomes 0, but 400 nines exceed a double and give no value, as does a product of two finite
    // numbers that overflows. A point needs digits on both sides, white space does not join
    // digits, 2(3) is not a product, and digits outside ASCII are refused.
    Case const cases[] {
        {"2+3*4", "14"},
        {"(2+3)*4", "20"},
        {"10 - 4 - 3", "3"},
        {"64 / 4 / 2", "8"},
        {"7/2", "3.5"},
        {"-7", "-7"},
        {"2*-3", "-6"},
        {"--+-2", "-2"},
        {"-(3-5)*2", "4"},
        {"-0", "0"},
        {"0.1+0.2", "0.30000000000000004"},
        {"1/3", "0.3333333333333333"},
        {"\t( 1.50 )\n*\r\n2 ", "3"},
        {"100000000000000000000", "100000000000000000000"},
        {"0." + QString(400, u'0') + "1", "0"},
        {"1/0", std::nullopt},
        {"5/(2-2)", std::nullopt},
        {"1/-0", std::nullopt},
        {QString(400, u'9'), std::nullopt},
        {QString(200, u'9') + "*" + QString(200, u'9'), std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {".5", std::nullopt},
        {"5.", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e3", std::nullopt},
        {"1,5", std::nullopt},
        {"2^3", std::nullopt},
        {"sqrt(4)", std::nullopt},
        {"pi", std::nullopt},
        {"()", std::nullopt},
        {"(1", std::nullopt},
        {"1)", std::nullopt},
        {"1 2", std::nullopt},
        {"2(3)", std::nullopt},
        {"1+", std::nullopt},
        {"*2", std::nullopt},
        {"-", std::nullopt},
        {"\u0663+1", std::nullopt},
        {"\uFF11+1", std::nullopt},
    };
    // Some texts are hundreds of digits long, so the message shows only their beginning.
    for (auto const& c : cases)
        EXPECT_EQ(TextTools::evaluateExpression(c.text), c.expected) << c.text.left(40).toStdString();
}

TEST(ArithmeticEvaluation, NestingIsBoundedInsteadOfOverflowingTheStack)
{
    auto nested = [](int depth) { return QString(depth, u'(') + "1" + QString(depth, u')'); };
    // The deepest nesting allowed is 256 brackets; the next line shows that one more gives no
    // value.
    EXPECT_EQ(evaluateArithmetic(nested(256)), 1.0);
    EXPECT_EQ(evaluateArithmetic(nested(257)), std::nullopt);
    EXPECT_EQ(evaluateArithmetic(nested(1'000'000)), std::nullopt);
    // Brackets that are never closed must also stop at the limit, before the parser gets to see
    // that the closing ones are absent.
    EXPECT_EQ(evaluateArithmetic(QString(1'000'000, u'(')), std::nullopt);
    // The limit counts open brackets, not all brackets: each (1) is closed before the next opens,
    // so 100,000 of them plus the final 1 still add up.
    EXPECT_EQ(evaluateArithmetic(repeated("(1)+", 100'000) + "1"), 100'001.0);
    // A long run of signs does not count as nesting and must not use up the stack. The number of
    // minus signs is even, so the result is 1.
    EXPECT_EQ(evaluateArithmetic(QString(1'000'000, u'-') + "1"), 1.0);
    // Signs between the brackets do not reset the depth, so 300 open brackets are still too many.
    EXPECT_EQ(evaluateArithmetic(repeated("-(", 300) + "1" + QString(300, u')')), std::nullopt);
}

TEST_F(TextToolsTest, CalculateLeavesThePasteboardAloneWithoutAValue)
{
    for (auto const* text : {"1/0", "sqrt(4)", "((1)", "x"}) {
        // The HTML beside the text must survive as well; runOnPasteboard() compares both entries
        // after the failure.
        pasteboard.simulateCopy({{PasteboardType::string, text}, {PasteboardType::html, "<i>x</i>"}});
        EXPECT_EQ(runOnPasteboard(Tool::calculate), std::nullopt) << text;
    }
}
