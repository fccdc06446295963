/*
 * Holds EmailAddressScanner to the results of an ordinary ICU regular expression search with the
 * same pattern. plainSearch() is the reference, and the scanner must return the same addresses in
 * the same order for chosen and for random texts. Very long texts have their answers written out
 * instead, as the reference is too slow there, and one of them also goes through the extraction
 * tool and a pasteboard.
 */
#include "tools/EmailAddressScanner.h"
#include "tools/TextTools.h"

#include "support/InMemoryPasteboard.h"

#include <gtest/gtest.h>

#include <unicode/uregex.h>

#include <random>

namespace {

QString const pattern = QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}");

// The plain left-to-right search that the scanner must agree with.
QStringList plainSearch(QString const& text)
{
    QStringList found;
    // ICU calls do nothing once status holds a failure, so an error ends the search instead of
    // looping.
    UErrorCode status = U_ZERO_ERROR;
    auto* regex = uregex_open(reinterpret_cast<UChar const*>(pattern.utf16()), int32_t(pattern.size()), 0, nullptr, &status);
    // ICU keeps a pointer to the text rather than a copy, so text must stay unchanged until the
    // regex is closed.
    uregex_setText(regex, reinterpret_cast<UChar const*>(text.utf16()), int32_t(text.size()), &status);
    while (uregex_findNext(regex, &status)) {
        auto start = uregex_start(regex, 0, &status);
        // ICU counts in UTF-16 units, as QString does, so an emoji before an address does not
        // shift the cut.
        found << text.mid(start, uregex_end(regex, 0, &status) - start);
    }
    uregex_close(regex);
    return found;
}

}

TEST(EmailAddressSearch, FindsWhatThePlainPatternFinds)
{
    QString const texts[] {
        "",
        "no address here",
        "a@b.cc",
        "Write to a.b@ex.com, A.B@EX.COM or <a.b@ex.com>.",
        "x@y@z.com",
        "first@one.com,second@two.org;third@three.net",
        "a@b.c.de",
        "a@b.cde1",
        "a@b.c1de.fg",
        "a@b..cc",
        "a@.cc",
        "-@-.ab",
        "joe@host.com.",
        "joe@host.1com",
        "a@b.cc@d.ee",
        "a@b.cc.d@e.ff",
        "name@" + QString(70, u'x') + "." + QString(70, u'y'),
        "n@d." + QString(70, u'y') + "@e.fg",
        "caf\u00E9@ex.com stra\u00DFe@ex.de",
        "\U0001F600a@b.cc\U0001F600",
        "mail:user@example.com\r\nuser2@example.com\n",
        "%+.-_@a-b.c-d.ef",
    };
    EmailAddressScanner scanner(pattern);
    for (auto const& text : texts)
        EXPECT_EQ(scanner.matches(text), plainSearch(text)) << text.toStdString();
}

TEST(EmailAddressSearch, AgreesWithThePlainPatternOnRandomText)
{
    // The @ and the dot are repeated so that random texts come close to an address more often.
    QString const alphabet = QStringLiteral("aZ9._%+-@@.. ,\u00E9");
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    std::uniform_int_distribution<int> length(0, 24);
    EmailAddressScanner scanner(pattern);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int i = length(random); i > 0; --i)
            text += alphabet[pick(random)];
        ASSERT_EQ(scanner.matches(text), plainSearch(text)) << text.toStdString();
    }
}

// A plain search of these texts retries the pattern at each of the 40,000 letters and
// runs for seconds; each must come back at once.
TEST(EmailAddressSearch, LongRunsWithoutAUsableAddressStayLinear)
{
    QString const letters(40'000, u'a');
    struct Case {
        QString text;
        QStringList expected;
    };
    // The first four hold no address but many places where one could start or end. The last two
    // make sure that a real address is still found after a long run, or with the run as its local
    // part.
    Case const cases[] {
        {letters, {}},
        {letters + "@" + QString(40'000, u'b'), {}},
        {QStringLiteral("a.").repeated(20'000) + "@x", {}},
        {QStringLiteral("a@").repeated(20'000), {}},
        {letters + " x@y.zz", {"x@y.zz"}},
        {letters + "@b.cc and x@y.zz", {letters + "@b.cc", "x@y.zz"}},
    };
    EmailAddressScanner scanner(pattern);
    for (auto const& c : cases)
        EXPECT_EQ(scanner.matches(c.text), c.expected) << c.text.left(12).toStdString() << "…";

    InMemoryPasteboard pasteboard;
    pasteboard.simulateCopy({{PasteboardType::string, (letters + " me@here.org").toUtf8()}});
    bool written = false;
    auto reading = TextTools::apply(TextTools::Tool::extractEmailAddresses, pasteboard, [&](bool w) { written = w; });
    ASSERT_TRUE(written);
    EXPECT_EQ(pasteboard.dataForType(PasteboardType::string), "me@here.org");
}
