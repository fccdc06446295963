/*
 * Checks the text transformations in two layers. The first tests call static functions and compare
 * strings, mostly through tables of input and expected output; one compares a replacement routine
 * with a plain loop on generated strings, and another feeds in very long runs. The fixture tests
 * then apply a service to ClipboardItem objects and look at which fields changed. There the
 * service is built on a ManualScheduler, so a completion is counted once the test calls
 * runPending, not when the operation returns.
 */
#include "tools/TextTransformService.h"

#include "model/ClipboardItem.h"
#include "support/ManualScheduler.h"
#include "tools/CaseMapping.h"
#include "tools/LiteralReplacement.h"

#include "support/TextCases.h"

#include <gtest/gtest.h>

#include <random>

using Service = TextTransformService;

namespace {

// Still says "old" after the string entry is replaced: the replace test expects these bytes back
// unchanged.
QByteArray const rtfBytes = "{\\rtf1 old}";
// As large as a screenshot's TIFF.
QByteArray const& tiffBytes()
{
    // Built on the first call and then shared by reference, so later comparisons don't allocate
    // another 20,971,520 bytes.
    static QByteArray const bytes(20 << 20, '\x42');
    return bytes;
}

std::shared_ptr<ClipboardItem> clipWith(PasteboardData data)
{
    // The title starts as "old", so a test that finds another menuTitle knows it was computed
    // again from the new text.
    return ClipboardItem::create(std::move(data), QStringLiteral("old"), std::nullopt);
}

// The rule as written: replace every occurrence, again while any is left.
QString replacedLiterally(QString text, QString const& from, QString const& to)
{
    // Ends only because each rule tested here has a replacement shorter than its pattern. One pass
    // is not enough: four spaces under "two become one" give two after the first pass and one
    // after the second. An empty pattern would loop forever, as every string contains it.
    while (text.contains(from))
        text.replace(from, to);
    return text;
}

}

TEST(TextTransformations, StripEmailCommentsOnQuotesCRLFAndQuotedPrintable)
{
    // Quote marks go only from the start of a line, so " > indented" loses its leading space too
    // while "no > quote" stays whole. CRLF and a lone CR both become LF. In "a=20b=A0c=\nd" the
    // two codes and the "=" at the line end each turn into one plain space.
    TextCase const cases[] {
        {"> a\r\n> b\r\n", "a\nb\n"},
        {"> a\r> b", "a\nb"},
        {"a\r\n\r\nb", "a\n\nb"},
        {">> > x", " x"},
        {"> > > x\n>>y", "x\ny"},
        {" > indented", "indented"},
        {"a=20b=A0c=\nd", "a b c d"},
        {"no > quote", "no > quote"},
        {"", ""},
        {"\n\n", "\n\n"},
        {"stra\u00DFe\u00A0>", "stra\u00DFe\u00A0>"},
    };
    expectEachText(cases, [](QString const& text) { return Service::stripEmailComments(text); });
}

TEST(TextTransformations, WrapLinesBreaksOnlyBetweenWords)
{
    // 100 letters with 99 spaces between them make 199 characters. Forty letters and 39 spaces
    // fill 79 columns, and a 41st letter would need 81, so two lines take 80 letters and the last
    // holds 20 letters and 19 spaces, 39 in all.
    QString const hundredLetters = QStringLiteral("a ").repeated(99) + u'a';
    auto const wrapped = Service::wrapLines(hundredLetters, 80).split(u'\n');
    ASSERT_EQ(wrapped.size(), 3);
    EXPECT_EQ(wrapped[0].size(), 79);
    EXPECT_EQ(wrapped[1].size(), 79);
    EXPECT_EQ(wrapped[2].size(), 39);

    struct Case {
        QString input;
        qsizetype width;
        QString expected;
    };
    // A word longer than the width is moved to its own line but never split. Leading spaces are
    // dropped while inner double spaces stay. The accent case has six UTF-16 units yet fits a
    // width of 5, so the width must count a letter and its combining mark as one.
    Case const cases[] {
        {"x " + QString(90, u'w'), 80, "x\n" + QString(90, u'w')},
        {"  a  b", 80, "a  b"},
        {"ab cd", 4, "ab\ncd"},
        {"ab ce\u0301", 5, "ab ce\u0301"},
        {"one\n\ntwo\n", 80, "one\n\ntwo\n"},
        {"", 80, ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Service::wrapLines(c.input, c.width), c.expected) << c.input.toStdString();
}

TEST(TextTransformations, IndentParagraphsWrapsOrDoublesAnIndent)
{
    // The indent is five spaces and is not part of the wrapping width: 45 words split into 40 and
    // 5, and the first line is 79 characters plus the indent. Text whose later lines are already
    // indented isn't wrapped again; those lines go from five spaces to ten. A trailing newline
    // leaves a last line of indent alone.
    TextCase const cases[] {
        {"a b", "     a b"},
        {"a\r\nb", "     a\n     b"},
        {"a\n", "     a\n     "},
        {"x\n     y\n     z", "     x\n          y\n          z"},
        {QStringLiteral("w ").repeated(45).trimmed(), "     " + QStringLiteral("w ").repeated(40).trimmed() + "\n     " + QStringLiteral("w ").repeated(5).trimmed()},
    };
    expectEachText(cases, [](QString const& text) { return Service::indentParagraphs(text); });
}

TEST(TextTransformations, RemoveStylesTouchesOnlyTheListedTagsAndEntities)
{
    // Matching is case sensitive and exact, so <B>, a tag with attributes and "&nbsp" without its
    // semicolon stay. Taking <b> out of "<<b>i>" leaves "<i>", which is removed as well, but
    // "<h<b>r>" leaves "<hr>", which is kept. A changed order of removals could alter these
    // results.
    TextCase const cases[] {
        {"<b>bold</b> <B>caps</B> <p class=x>para</p>", "bold <B>caps</B> <p class=x>para</p>"},
        {"<UL><LI>one<LI>two</UL>", "\n\u2022 one\n\u2022 two"},
        {"a\n<br>b<br>c<p>d", "a\nb\nc\nd"},
        {"<DL><DT>t<DD>d</DL>", "\nt\nd"},
        {"<<b>i>x</i> <h<b>r>", "x <hr>"},
        {"&nbsp;&AElig;&Aring;&amp;&nbsp", " \u00C6\u00C5&amp;&nbsp"},
    };
    expectEachText(cases, [](QString const& text) { return Service::removeStyles(text); });
}

TEST(TextTransformations, QuickParagraphsReflowsBrokenLines)
{
    // Lines are joined with a space, or with nothing after a hyphen. A full stop at a line's end
    // closes the paragraph and puts a blank line after it. Lines that start with "- " or "* " keep
    // their own line, whereas "#" is no list mark: "#tag" and "#x." are joined.
    TextCase const cases[] {
        {"This is a\nparagraph broken\nover three.\nNext one\nhere", "This is a paragraph broken over three.\n\nNext one here"},
        {"Items:\n- one\n- two\n* three", "Items:\n- one\n- two\n* three"},
        {"inter-\nnational", "international"},
        {"a\r\nb\r\n\r\nc", "a b\n\nc"},
        {"\nabc", "\nabc"},
        {"#tag\n#x.\n#y", "#tag #x.\n\n#y"},
        {"> a\n> b", "a b"},
        {"  x  y  \nz", "x y z"},
        {"<b>a</b>\nb", "a b"},
        {"", ""},
    };
    expectEachText(cases, [](QString const& text) { return Service::quickParagraphs(text); });
}

TEST(TextTransformations, RepeatedReplacementEqualsTheLiteralLoop)
{
    struct Rule {
        QString from;
        QString to;
        QString alphabet;
    };
    Rule const rules[] {
        {"> >", ">", "> \nx"},
        {"\n> ", "\n", "> \nx"},
        {"\n>", "\n", "> \n"},
        {"  ", " ", " \nx"},
        {" \n", "\n", " \nx"},
        {"\n\n\n", "\n\n", "\nx"},
    };
    // The fixed seed gives the same strings on every run, so a failure can be repeated. Each rule
    // gets 3000 strings of 0 to 23 characters from a tiny alphabet, which makes overlapping and
    // nested matches frequent.
    std::mt19937 random(7);
    for (auto const& rule : rules) {
        for (int round = 0; round < 3000; ++round) {
            QString text;
            auto const length = random() % 24;
            for (unsigned i = 0; i < length; ++i)
                text += rule.alphabet[qsizetype(random() % rule.alphabet.size())];
            QString fast = text;
            LiteralReplacement::replaceRepeatedly(fast, rule.from, rule.to);
            ASSERT_EQ(fast, replacedLiterally(text, rule.from, rule.to)) << rule.from.toStdString() << " on " << text.toStdString();
        }
    }
}

TEST(TextTransformations, HostileLongRunsFinish)
{
    // No time is measured: an algorithm that slows down badly with length shows up as a very long
    // run.
    QString const quotes(100'000, u'>');
    EXPECT_EQ(Service::stripEmailComments(quotes), QString());
    QString const nested = QStringLiteral("> ").repeated(100'000) + "x";
    EXPECT_EQ(Service::stripEmailComments(nested), "x");
    // Spaces decoded from "=20" are not collapsed as typed ones are: 350,000 codes leave 349,999
    // spaces, while a million typed spaces before "a" vanish.
    QString const encoded = QStringLiteral("=20").repeated(350'000);
    EXPECT_EQ(Service::quickParagraphs(encoded), QString(349'999, u' '));
    EXPECT_EQ(Service::quickParagraphs(QString(1'000'000, u' ') + "a"), "a");
}

TEST(TextTransformations, CapitalizeUpperCasesTheFirstCharacterOfEachWord)
{
    // The rest of each word is lowered, with a final sigma at the word's end. One character may
    // become two, as the sharp s gives "SS", and U+01C6 takes its upper case U+01C4, not the title
    // case form. A non-breaking space separates words; an apostrophe or an opening bracket doesn't
    // start a new one.
    TextCase const cases[] {
        {"hello wORLD\tfoo\nbar\r\nbaz", "Hello World\tFoo\nBar\r\nBaz"},
        {"\u00DFtra\u00DFe \u01C6ungla", "SStra\u00DFe \u01C4ungla"},
        {"\u039F\u0394\u039F\u03A3", "\u039F\u03B4\u03BF\u03C2"},
        {"e\u0301COLE a\u00A0b", "E\u0301cole A\u00A0B"},
        {"don't (x)", "Don't (x)"},
        {"\U0001D41Aa", "\U0001D41Aa"},
    };
    expectEachText(cases, [](QString const& text) { return CaseMapping::capitalizedWords(text); });
}

class TextTransformServiceTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    // Members are initialised in declaration order, so the scheduler has to stay above the service
    // built from it.
    TextTransformService service {scheduler};
    int completions = 0;
    ClipText::Completion completion = [this] { ++completions; };
};

TEST_F(TextTransformServiceTest, ReplaceTextChangesOnlyTextTitleAndHashAndCompletesLater)
{
    auto clip = clipWith({{PasteboardType::string, "old"}, {PasteboardType::rtf, rtfBytes}, {PasteboardType::tiff, tiffBytes()}});
    clip->hotkeyID = 7;
    clip->isLocked = true;
    clip->customName = "name";
    auto const id = clip->id();
    auto const created = clip->createdAt;
    auto const oldHash = clip->contentHash;

    service.replaceText(*clip, "\n\n  " + QString(70, u'x') + "\nsecond", completion);

    EXPECT_EQ(clip->pasteboardString(), "\n\n  " + QString(70, u'x') + "\nsecond");
    // The title skips the blank lines and the indent, takes the first line with text and cuts its
    // 70 characters to 60.
    EXPECT_EQ(clip->menuTitle, QString(60, u'x'));
    EXPECT_EQ(clip->pasteboardData.at(PasteboardType::rtf), rtfBytes);
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both 20 MiB values.
    EXPECT_TRUE(clip->pasteboardData.at(PasteboardType::tiff) == tiffBytes());
    EXPECT_EQ(clip->pasteboardData.size(), 3u);
    EXPECT_NE(clip->contentHash, oldHash);
    EXPECT_EQ(clip->contentHash, ClipboardItem::computeContentHash(clip->pasteboardData));
    EXPECT_EQ(clip->id(), id);
    EXPECT_EQ(clip->hotkeyID, 7);
    EXPECT_TRUE(clip->isLocked);
    EXPECT_EQ(clip->customName, "name");
    EXPECT_EQ(clip->createdAt, created);
    EXPECT_EQ(completions, 0) << "the completion ran inside the call";
    scheduler.runPending();
    EXPECT_EQ(completions, 1);
}

TEST_F(TextTransformServiceTest, ClipOperationsNeedTheirText)
{
    // Without a string entry the first two operations do nothing, but capitalize takes its text
    // from the RTF and adds a string entry, leaving the RTF bytes alone.
    auto rtfOnly = clipWith({{PasteboardType::rtf, "{\\rtf1 hello world}"}});
    service.stripEmailComments(*rtfOnly, completion);
    service.indentParagraphs(*rtfOnly, completion);
    EXPECT_FALSE(rtfOnly->pasteboardString());
    service.capitalize(*rtfOnly, completion);
    EXPECT_EQ(rtfOnly->pasteboardString(), "Hello World");
    EXPECT_EQ(rtfOnly->pasteboardData.at(PasteboardType::rtf), "{\\rtf1 hello world}");

    // 0xff and 0xfe never occur in UTF-8, so the text can't be decoded and the data must stay as
    // it was, not be rewritten with replacement characters.
    auto notUTF8 = clipWith({{PasteboardType::string, "\xff\xfe> a"}});
    auto const before = notUTF8->pasteboardData;
    service.stripEmailComments(*notUTF8, completion);
    service.capitalize(*notUTF8, completion);
    EXPECT_EQ(notUTF8->pasteboardData, before);

    auto empty = clipWith({{PasteboardType::string, ""}});
    service.capitalize(*empty, completion);
    scheduler.runPending();
    // Six calls were given the completion and one runs it: a call that finds no usable text, empty
    // text included, must not report completion.
    EXPECT_EQ(completions, 1);
}
