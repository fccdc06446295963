/*
 * Extracts e-mail addresses, link-like runs or word statistics from a clip's plain text and writes
 * the result back as the clip's new text. The public clip methods read the text, hand it to a
 * static function that works on strings alone, and pass its result to replaceText, which delegates
 * the change and the completion to ClipText. Link runs grow outwards from a full stop to the
 * nearest delimiters, while word counting first rewrites the text so that quote marks and sentence
 * ends become spaces. The scans step by code point but keep their positions in UTF-16 units.
 */
#include "tools/ExtractionService.h"

#include "model/ClipboardItem.h"
#include "platform/StringCatalog.h"
#include "tools/CaseInsensitiveOrder.h"
#include "tools/EmailAddressScanner.h"
#include "tools/LiteralReplacement.h"
#include "tools/UserCharacters.h"

#include <QHash>

#include <unicode/uchar.h>

#include <algorithm>
#include <set>
#include <vector>

using LiteralReplacement::replaceAll;

namespace {

// In UTF-16 units, the full stop included: "a.bc" has 4 and is dropped, "a.bcd" has 5 and is kept.
constexpr qsizetype shortestRun = 5;

// An unpaired surrogate comes back as its own value, so the scans can step over broken text one
// unit at a time. Needs i below text.size().
char32_t codePointAt(QStringView text, qsizetype i)
{
    auto const c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

bool isLinkCharacter(char32_t c)
{
    if (c < 0x80 && (c == u'_' || c == u'.' || c == u'-' || c == u'/' || c == u'~' || c == u'?' || c == u'='))
        return true;
    auto const mask = U_GET_GC_MASK(UChar32(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Positions count UTF-16 units, as the runs are defined; a delimiter outside the basic
// plane is stepped over whole, so no run starts or ends inside a surrogate pair.
qsizetype delimiterLength(QStringView text, qsizetype i)
{
    auto const c = codePointAt(text, i);
    if (isLinkCharacter(c))
        return 0;
    return c > 0xFFFF ? 2 : 1;
}

qsizetype firstDelimiter(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size();) {
        if (delimiterLength(text, i) > 0)
            return i;
        i += codePointAt(text, i) > 0xFFFF ? 2 : 1;
    }
    return -1;
}

// The start of the run that ends at `end`: just after the last delimiter before it.
qsizetype runStart(QStringView text, qsizetype begin, qsizetype end)
{
    for (qsizetype i = end; i > begin;) {
        qsizetype at = i - 1;
        // Steps back onto the high half, so that codePointAt sees the whole pair. The bound at
        // begin keeps the look-back out of text already dealt with.
        if (text[at].isLowSurrogate() && at > begin && text[at - 1].isHighSurrogate())
            --at;
        if (delimiterLength(text, at) > 0)
            return i;
        i = at;
    }
    return begin;
}

// Hyphens and apostrophes stay inside words, so "don't" is one word. Decimal digits separate, so
// "mp3" counts as "mp".
bool isSeparator(char32_t c)
{
    if (c == u'-' || c == u'\'')
        return false;
    auto const mask = U_GET_GC_MASK(UChar32(c));
    return (mask & (U_GC_Z_MASK | U_GC_P_MASK | U_GC_ND_MASK | U_GC_S_MASK)) != 0 || u_isUWhiteSpace(UChar32(c))
        || c == 0x85 || (c >= 0x0A && c <= 0x0D);
}

// No mark used here can overlap itself, so the number counted beforehand equals the number
// replaced.
qsizetype replaceCounting(QString& text, QStringView mark, QStringView replacement)
{
    auto const count = text.count(mark);
    replaceAll(text, mark, replacement);
    return count;
}

// Every replacement keeps the text's length. Line feeds must become spaces first, because the
// later rules and the sentence marks look for a space next to the mark.
void normaliseForCounting(QString& text)
{
    replaceAll(text, u"\n", u" ");
    // A pass removes just the quote that touches the space, so three passes turn "''' " into four
    // spaces. Apostrophes inside a word touch no space and survive.
    for (int pass = 0; pass < 3; ++pass)
        replaceAll(text, u"' ", u"  ");
    for (int pass = 0; pass < 2; ++pass)
        replaceAll(text, u" '", u"  ");
    replaceAll(text, u"\" ", u"  ");
    replaceAll(text, u" \"", u"  ");
    replaceAll(text, u" \u201E", u"  ");
    for (auto const* mark : {u"\u00BB", u"\u00AB", u"\u2039", u"\u203A"})
        replaceAll(text, mark, u" ");
}

// Visits maximal stretches without separators, so a visited word is never empty. The loop runs one
// step past the end to deliver a word that reaches it. The view points into the text and must be
// copied if it is kept.
template<typename Visit>
void forEachWord(QStringView text, Visit visit)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size();) {
        auto const c = i < text.size() ? codePointAt(text, i) : U'\0';
        bool const separator = i == text.size() || isSeparator(c);
        if (separator && start >= 0) {
            visit(text.mid(start, i - start));
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
        i += c > 0xFFFF ? 2 : 1;
    }
}

QString totalLine(QString const& label, qsizetype value)
{
    return label + u'\t' + QString::number(value) + u'\n';
}

// Computes each sort key once instead of at every comparison. The original text travels along
// because the key is no substitute for it in the output.
template<typename Texts>
std::vector<std::pair<std::string, QString>> keyed(Texts const& texts)
{
    std::vector<std::pair<std::string, QString>> result;
    result.reserve(texts.size());
    for (auto const& text : texts)
        result.emplace_back(CaseInsensitiveOrder::sortKey(text), text);
    return result;
}

}

void ExtractionService::replaceText(ClipboardItem& clip, QString const& text, Completion completion)
{
    ClipText::replace(clip, text, ClipText::Title::firstCharacters, m_scheduler, std::move(completion));
}

void ExtractionService::extractEmailAddresses(ClipboardItem& clip, Completion completion)
{
    if (auto text = clip.plainText())
        replaceText(clip, emailAddresses(*text), std::move(completion));
}

void ExtractionService::extractURLs(ClipboardItem& clip, Completion completion)
{
    if (auto text = clip.plainText())
        replaceText(clip, urlList(*text), std::move(completion));
}

void ExtractionService::countWords(ClipboardItem& clip, Completion completion)
{
    if (auto text = clip.plainText())
        replaceText(clip, wordStatistics(std::move(*text)), std::move(completion));
}

QString ExtractionService::emailAddresses(QString const& text)
{
    // Built on the first call and reused by later ones, so the pattern is compiled once.
    static EmailAddressScanner const scanner(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    // A failed search and a text without addresses both give an empty string.
    auto const found = scanner.matches(text);
    if (!found)
        return {};
    std::set<QString> distinct;
    for (auto const& address : *found)
        distinct.insert(address.toLower());
    QStringList sorted(distinct.begin(), distinct.end());
    return sorted.join(u'\n');
}

QStringList ExtractionService::linkRuns(QString const& whole)
{
    QStringView const text(whole);
    QStringList runs;
    qsizetype rest = 0;
    for (;;) {
        auto const dot = text.indexOf(u'.', rest);
        if (dot < 0)
            return runs;
        auto const tail = dot + 1;
        auto const delimiter = firstDelimiter(text, tail);
        // The number of UTF-16 units between the stop and the next delimiter; -1 means that no
        // delimiter follows and the run reaches the end of the text.
        auto const t = delimiter < 0 ? -1 : delimiter - tail;
        // A stop with nothing or a single unit after it starts no run, as in "end. Next" or "a.b
        // c". The search resumes at or behind the delimiter, so a later run cannot reach back over
        // it.
        if (t == 0 || t == 1) {
            rest = tail + 1;
            continue;
        }
        auto const end = delimiter < 0 ? text.size() : delimiter;
        auto const start = runStart(text, rest, dot);
        if (end - start >= shortestRun)
            runs << text.mid(start, end - start).toString();
        rest = end;
    }
}

QString ExtractionService::urlList(QString const& text)
{
    auto runs = keyed(linkRuns(text));
    // Compares keys alone and is stable, so runs with equal keys stay in the order of the text.
    std::stable_sort(runs.begin(), runs.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    QString result;
    QString const* previous = nullptr;
    for (auto const& [key, run] : runs) {
        // Compares the run itself, not its key, and just with its predecessor: spellings that
        // differ in case are all kept. The pointer stays valid because the vector no longer
        // changes.
        if (previous && *previous == run)
            continue;
        result += run;
        result += u'\n';
        previous = &run;
    }
    return result;
}

QString ExtractionService::wordStatistics(QString text)
{
    // Runs before the sentence count, so that a mark at the end of a line is followed by a space
    // and counts too.
    normaliseForCounting(text);
    qsizetype sentences = 0;
    for (auto const* mark : {u". ", u"! ", u"? "})
        sentences += replaceCounting(text, mark, u"  ");
    // Counted on the rewritten text, after the sentence marks have become spaces.
    auto const letters = UserCharacters::count(text);

    // Words are told apart by exact spelling. "It's a test. A test" gives one sentence, five words
    // and four unique ones, since "a" and "A" differ and "test" occurs twice.
    QHash<QString, qsizetype> counts;
    qsizetype words = 0;
    forEachWord(QStringView(text), [&](QStringView word) {
        ++counts[word.toString()];
        ++words;
    });
    auto sorted = keyed(counts.keys());
    // Sorts by key and then by the word itself. The second step matters because the hash yields
    // its keys in no fixed order, and words with equal keys would otherwise change places between
    // runs.
    std::sort(sorted.begin(), sorted.end());

    QString result;
    for (auto const& [key, word] : sorted)
        result += word + u'\t' + QString::number(counts.value(word)) + u'\n';
    result += totalLine(localizedString(QStringLiteral("stats.uniqueWords")), counts.size());
    result += totalLine(localizedString(QStringLiteral("stats.totalWords")), words);
    result += totalLine(localizedString(QStringLiteral("stats.totalSentences")), sentences);
    result += totalLine(localizedString(QStringLiteral("stats.totalLetters")), letters);
    return result;
}
