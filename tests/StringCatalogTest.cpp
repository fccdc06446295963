/*
 * Checks the string catalog against the program's source text, which is read from the source tree
 * when the tests run, and checks the catalog parser on a small sample. scanSources() blanks out
 * line comments, finds the lookups and sorts them into those with a literal key and those without.
 * One test looks the literal keys up in the parsed catalog and another expects the second group to
 * be empty. The duplicate check reads the raw catalog lines itself, since a lookup by key would
 * not show a repeat.
 */
#include "platform/StringCatalog.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <map>

namespace {

QString const sourceDir = QStringLiteral(ORLUNE_SOURCE_DIR "/src");
QString const catalogPath = QStringLiteral(ORLUNE_SOURCE_DIR "/src/resources/strings.en");

QString readAll(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The text with // comments blanked out (so an example in a comment is no use); string
// literals are kept whole, "https://" included.
QString withoutLineComments(QString const& source)
{
    // Comments become spaces and line ends stay, so an offset in the result gives the same line
    // number as in the file.
    QString out = source;
    bool inString = false;
    bool inChar = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        auto c = out[i];
        if (c == u'\n') {
            // A line end closes both states, so a lone quote, such as the digit separator in
            // 40'000, upsets at most the rest of its own line.
            inString = inChar = false;
        } else if ((inString || inChar) && c == u'\\') {
            ++i;
        } else if (!inChar && c == u'"') {
            inString = !inString;
        } else if (!inString && c == u'\'') {
            inChar = !inChar;
        } else if (!inString && !inChar && c == u'/' && i + 1 < out.size() && out[i + 1] == u'/') {
            while (i < out.size() && out[i] != u'\n')
                out[i++] = u' ';
            // Steps back so that the loop's own ++i lands on the line end, which resets the quote
            // states.
            --i;
        }
    }
    return out;
}

struct Use {
    QString file;
    int line;
};

struct Scan {
    std::multimap<QString, Use> keys;
    std::vector<Use> unnamed; // lookups whose key is not written out
};

int lineOf(QString const& text, qsizetype offset) { return int(text.left(offset).count(u'\n')) + 1; }

Scan scanSources()
{
    static QRegularExpression const call(QStringLiteral(R"re(\b(localizedString|catalogKey)\s*\()re"));
    // \G ties the match to the place right after the opening bracket; without it, a lookup with a
    // variable would pick up the literal of some later call. A key containing a backslash does not
    // match and counts as unnamed.
    static QRegularExpression const literal(QStringLiteral(R"re(\G\s*(?:QStringLiteral\s*\(\s*|QString(?:::fromUtf8|::fromLatin1)?\s*\(\s*)?u?8?"([^"\\]*)")re"));
    Scan scan;
    QDirIterator it(sourceDir, { QStringLiteral("*.h"), QStringLiteral("*.cpp") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        auto path = it.next();
        auto relative = path.mid(sourceDir.size() + 1);
        auto text = withoutLineComments(readAll(path));
        for (auto m = call.globalMatch(text); m.hasNext();) {
            auto found = m.next();
            auto key = literal.match(text, found.capturedEnd());
            Use use { relative, lineOf(text, found.capturedStart()) };
            // The call pattern also matches a declaration such as localizedString(QString const&
            // key), so matches without a literal are ignored in the catalog's own header.
            if (key.hasMatch())
                scan.keys.emplace(key.captured(1), use);
            else if (relative != u"platform/StringCatalog.h")
                scan.unnamed.push_back(use);
        }
    }
    return scan;
}

}

TEST(StringCatalog, EveryKeyUsedInTheSourcesHasAText)
{
    auto texts = StringCatalog::parse(readAll(catalogPath));
    ASSERT_FALSE(texts.isEmpty()) << "cannot read " << catalogPath.toStdString();
    auto scan = scanSources();
    // With no keys found, the loop below would pass without checking anything.
    ASSERT_FALSE(scan.keys.empty());

    QStringList missing;
    for (auto const& [key, use] : scan.keys) {
        if (!texts.contains(key) || texts.value(key).isEmpty())
            missing << QStringLiteral("%1 (%2:%3)").arg(key, use.file).arg(use.line);
    }
    EXPECT_TRUE(missing.isEmpty()) << "keys without a text:\n" << missing.join(u'\n').toStdString();
}

TEST(StringCatalog, EveryLookupWritesItsKeyOut)
{
    QStringList unnamed;
    for (auto const& use : scanSources().unnamed)
        unnamed << QStringLiteral("%1:%2").arg(use.file).arg(use.line);
    EXPECT_TRUE(unnamed.isEmpty()) << "lookups whose key the catalog check cannot see (write the key out, or mark it "
                                      "with catalogKey where it is defined):\n"
                                   << unnamed.join(u'\n').toStdString();
}

TEST(StringCatalog, NoKeyIsDefinedTwice)
{
    std::map<QString, int> seen;
    QStringList twice;
    int line = 0;
    for (auto const& raw : readAll(catalogPath).split(u'\n')) {
        ++line;
        auto text = raw.trimmed();
        auto eq = text.indexOf(u'=');
        if (text.isEmpty() || text.startsWith(u'#') || eq <= 0)
            continue;
        auto key = text.left(eq).trimmed();
        // emplace keeps the first line number, so a third definition is also reported against the
        // first.
        if (auto [it, inserted] = seen.emplace(key, line); !inserted)
            twice << QStringLiteral("%1 (lines %2 and %3)").arg(key).arg(it->second).arg(line);
    }
    EXPECT_TRUE(twice.isEmpty()) << twice.join(u'\n').toStdString();
}

TEST(StringCatalog, ParsesKeysTextsCommentsAndEscapes)
{
    // Only the first = splits a line, and the C++ \\n is a backslash and an n in the catalog. The
    // lines without a = or without a key add nothing, which leaves two entries.
    auto texts = StringCatalog::parse(QStringLiteral("# comment\n  a.b = Hello = world \nc=Line\\none\\tTab\n\nbroken line\n=nokey\n"));
    EXPECT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.value(QStringLiteral("a.b")), u"Hello = world");
    EXPECT_EQ(texts.value(QStringLiteral("c")), u"Line\none\tTab");
}
