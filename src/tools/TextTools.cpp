/*
 * Applies text tools to strings and to the pasteboard. transform is the core: it maps a tool, a
 * text and a moment to a new string, or to nothing on failure. apply reads the pasteboard's text
 * where the tool needs it, and applyToText runs transform and writes the result back, touching the
 * pasteboard only once there is a result. Tools that insert a date or time skip the reading and
 * use just the moment. The local helpers work on views of the text, line by line or word by word.
 */
#include "tools/TextTools.h"

#include "model/TextDecoding.h"
#include "platform/Pasteboard.h"
#include "platform/StringCatalog.h"
#include "tools/ArithmeticParser.h"
#include "tools/CaseMapping.h"
#include "tools/EmailAddressScanner.h"
#include "tools/MomentFormat.h"

#include <QHash>

#include <unicode/datefmt.h>
#include <unicode/uchar.h>
#include <unicode/uregex.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

constexpr char16_t lineFeed = u'\n';

// Has the form EmailAddressScanner requires: a local part, one "@" and a domain part that can't
// hold another. The last label must have 2 to 64 letters.
QString const emailAddressPattern = QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}");
QString const webLinkPattern = QStringLiteral("https?://[\\S]+");

// Spaces, tabs and every line break: exactly the Unicode White_Space characters, all of
// them in the basic plane.
bool isWhiteSpaceOrLineBreak(char16_t c) { return u_isUWhiteSpace(c); }

// A line of spaces and tabs is blank; so is the carriage return a CRLF text leaves at
// the end of every line once it is split at its line feeds.
bool isBlankLineCharacter(char16_t c)
{
    return c == u'\t' || c == u'\r' || u_charType(c) == U_SPACE_SEPARATOR;
}

// `head` first, then the text with every line feed replaced, in one pass.
QString replaceLineFeeds(QStringView text, QStringView head, QStringView replacement)
{
    QString result;
    // The exact final size: for "a\nb" with head "> " and replacement "\n> " it is 2 + 3 + 1 * 2 =
    // 7, the length of "> a\n> b".
    result.reserve(head.size() + text.size() + text.count(lineFeed) * (replacement.size() - 1));
    result += head;
    qsizetype start = 0;
    for (qsizetype end; (end = text.indexOf(lineFeed, start)) >= 0; start = end + 1) {
        result += text.mid(start, end - start);
        result += replacement;
    }
    result += text.mid(start);
    return result;
}

// The first line has no line feed before it, so its prefix goes in as the head; the others get
// theirs along with the line feed. Empty lines are prefixed too, and an empty text becomes the
// bare prefix.
QString prefixEveryLine(QString const& text, QStringView prefix)
{
    return replaceLineFeeds(text, prefix, QString(lineFeed) + prefix.toString());
}

// Visits at least one line, even for an empty text. A line feed at the end is followed by one
// more, empty line, so joining the lines with line feeds gives back the same text.
template<typename Visit>
void forEachLine(QStringView text, Visit visit)
{
    qsizetype start = 0;
    for (;;) {
        auto const end = text.indexOf(lineFeed, start);
        if (end < 0) {
            visit(text.mid(start));
            return;
        }
        visit(text.mid(start, end - start));
        start = end + 1;
    }
}

// Also passes the word's position. Going unit by unit is enough, since no half of a surrogate pair
// is white space. The extra step at text.size() delivers a word that ends the text.
template<typename Visit>
void forEachWord(QStringView text, Visit visit)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        bool const separator = i == text.size() || isWhiteSpaceOrLineBreak(text[i].unicode());
        if (separator && start >= 0) {
            visit(start, text.mid(start, i - start));
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
    }
}

QString stripQuoteMarks(QString const& text)
{
    QString result;
    result.reserve(text.size());
    // A flag rather than a test for an empty result: if the first line is empty, the result is
    // still empty at the second, and its line feed would be lost.
    bool first = true;
    forEachLine(QStringView(text), [&](QStringView line) {
        // Marks with a space go first, so "> > hi" becomes "hi". The second loop takes marks with
        // no space behind them, as in ">>hi".
        while (line.startsWith(u"> "))
            line = line.mid(2);
        while (line.startsWith(u'>'))
            line = line.mid(1);
        if (!first)
            result += lineFeed;
        result += line;
        first = false;
    });
    return result;
}

QString bulletedList(QString const& text)
{
    QString result;
    bool first = true;
    forEachLine(QStringView(text), [&](QStringView line) {
        // Also true for an empty line, so "a\n\nb" gives two bullets with no gap between them. A
        // text of blank lines gives an empty string.
        if (std::all_of(line.begin(), line.end(), [](QChar c) { return isBlankLineCharacter(c.unicode()); }))
            return;
        if (!first)
            result += lineFeed;
        result += u"\u2022 ";
        result += line;
        first = false;
    });
    return result;
}

QString wordList(QString const& text)
{
    QString result;
    forEachWord(QStringView(text), [&](qsizetype, QStringView word) {
        // Enough as a test for the first word, because forEachWord never delivers an empty one.
        if (!result.isEmpty())
            result += lineFeed;
        result += word;
    });
    return result;
}

// Every match, left to right; nothing when the engine fails part way.
std::optional<QString> joinedMatches(QString const& pattern, QString const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URegularExpression, decltype(&uregex_close)> regex(
        uregex_open(reinterpret_cast<UChar const*>(pattern.utf16()), int32_t(pattern.size()), 0, nullptr, &status),
        &uregex_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU keeps a pointer to the text instead of copying it, so the string must outlive the
    // search. After an earlier failure the ICU calls do nothing, which lets the status be checked
    // once at the end.
    uregex_setText(regex.get(), reinterpret_cast<UChar const*>(text.utf16()), int32_t(text.size()), &status);
    QStringList found;
    while (uregex_findNext(regex.get(), &status) && U_SUCCESS(status)) {
        // ICU counts in UTF-16 units, as QString does, so the positions can be used directly.
        int32_t const start = uregex_start(regex.get(), 0, &status);
        int32_t const end = uregex_end(regex.get(), 0, &status);
        found << text.mid(start, end - start);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    // Without a match this is an empty string, which callers treat as a result, not as a failure.
    return found.join(lineFeed);
}

// Unlike the clip extraction, this keeps repeats, letter case and the order of the text.
std::optional<QString> joinedEmailAddresses(QString const& text)
{
    auto const found = EmailAddressScanner(emailAddressPattern).matches(text);
    if (!found)
        return std::nullopt;
    return found->join(lineFeed);
}

// Relies on the order in which the tools are declared: a new insert tool must come after
// insertLongDate and any other tool before it. Otherwise apply would read the pasteboard
// needlessly, or a tool that needs text would get none.
bool isInsertTool(TextTools::Tool tool)
{
    return tool >= TextTools::Tool::insertLongDate;
}

}

// The size is part of the return type, so adding a tool means changing it here and in the
// declaration. A tool left out of the list can't be found by fromRawValue.
std::array<TextTools::Tool, 17> const& TextTools::Tool::allCases()
{
    static constexpr std::array<Tool, 17> cases {
        uppercase, lowercase, capitalize, removeStyles, indentParagraphs, makeQuickParagraphs,
        commentEmail, stripEmailComments, unorderedList, extractWordList, extractEmailAddresses,
        extractURLs, calculate, insertLongDate, insertSortableDate, insertTime, insertDateTime,
    };
    return cases;
}

// The comparison is exact, including case: "UPPERCASE" names a tool, "Uppercase" does not.
std::optional<TextTools::Tool> TextTools::Tool::fromRawValue(QString const& rawValue)
{
    for (auto tool : allCases())
        if (tool.rawValue() == rawValue)
            return tool;
    return std::nullopt;
}

// Identifiers rather than display text: fromRawValue searches by them and qHash hashes them, so
// they must stay distinct and must not be translated. Changing one makes strings that hold the old
// spelling unknown.
QString TextTools::Tool::rawValue() const
{
    switch (m_case) {
    case uppercase: return QStringLiteral("UPPERCASE");
    case lowercase: return QStringLiteral("lowercase");
    case capitalize: return QStringLiteral("Capitalize");
    case removeStyles: return QStringLiteral("Remove Styles");
    case indentParagraphs: return QStringLiteral("Indent Paragraphs");
    case makeQuickParagraphs: return QStringLiteral("Quick Paragraphs");
    case commentEmail: return QStringLiteral("Comment Email (>)");
    case stripEmailComments: return QStringLiteral("Strip Email Comments");
    case unorderedList: return QStringLiteral("Unordered List");
    case extractWordList: return QStringLiteral("Extract Word List");
    case extractEmailAddresses: return QStringLiteral("Extract Email Addresses");
    case extractURLs: return QStringLiteral("Extract URLs");
    case calculate: return QStringLiteral("Calculate");
    case insertLongDate: return QStringLiteral("Insert Long Date");
    case insertSortableDate: return QStringLiteral("Insert Sortable Date");
    case insertTime: return QStringLiteral("Insert Time");
    case insertDateTime: return QStringLiteral("Insert Date & Time");
    }
    return {};
}

// Looks the title up by a key of its own, so a translation never affects the identifier from
// rawValue.
QString TextTools::Tool::localizedTitle() const
{
    switch (m_case) {
    case uppercase: return localizedString("tool.uppercase");
    case lowercase: return localizedString("tool.lowercase");
    case capitalize: return localizedString("tool.capitalize");
    case removeStyles: return localizedString("tool.removeStyles");
    case indentParagraphs: return localizedString("tool.indentParagraphs");
    case makeQuickParagraphs: return localizedString("tool.quickParagraphs");
    case commentEmail: return localizedString("tool.commentEmail");
    case stripEmailComments: return localizedString("tool.stripEmailComments");
    case unorderedList: return localizedString("tool.unorderedList");
    case extractWordList: return localizedString("tool.extractWordList");
    case extractEmailAddresses: return localizedString("tool.extractEmailAddresses");
    case extractURLs: return localizedString("tool.extractURLs");
    case calculate: return localizedString("tool.calculate");
    case insertLongDate: return localizedString("tool.insertLongDate");
    case insertSortableDate: return localizedString("tool.insertSortableDate");
    case insertTime: return localizedString("tool.insertTime");
    case insertDateTime: return localizedString("tool.insertDateTime");
    }
    return {};
}

// The insert category has to agree with isInsertTool, which decides by declaration order and not
// by this switch.
QString TextTools::Tool::localizedCategory() const
{
    switch (m_case) {
    case uppercase:
    case lowercase:
    case capitalize:
        return localizedString("tool.category.case");
    case removeStyles:
    case indentParagraphs:
    case makeQuickParagraphs:
    case commentEmail:
    case stripEmailComments:
    case unorderedList:
        return localizedString("tool.category.formatting");
    case extractWordList:
    case extractEmailAddresses:
    case extractURLs:
        return localizedString("tool.category.extract");
    case calculate:
        return localizedString("tool.category.math");
    case insertLongDate:
    case insertSortableDate:
    case insertTime:
    case insertDateTime:
        return localizedString("tool.category.insert");
    }
    return {};
}

// Equal tools have equal raw values and so equal hashes, as QHash requires.
std::size_t qHash(TextTools::Tool tool, std::size_t seed)
{
    return qHash(tool.rawValue(), seed);
}

// The insert tools ignore the text and the others ignore the moment. An empty optional means that
// there is nothing to write, while an empty string is a valid result.
std::optional<QString> TextTools::transform(Tool tool, QString const& text, QDateTime const& now)
{
    using icu::DateFormat;
    switch (tool) {
    case Tool::uppercase: return CaseMapping::upperCased(text);
    case Tool::lowercase: return CaseMapping::lowerCased(text);
    case Tool::capitalize: return CaseMapping::capitalizedWords(text);
    // The text passes through unchanged; the styles go when applyToText clears the pasteboard and
    // writes back the plain string alone.
    case Tool::removeStyles: return text;
    case Tool::indentParagraphs: return prefixEveryLine(text, u"\t");
    // Doubles each line feed with no head before the text: "a\nb" becomes "a\n\nb".
    case Tool::makeQuickParagraphs: return replaceLineFeeds(text, {}, u"\n\n");
    case Tool::commentEmail: return prefixEveryLine(text, u"> ");
    case Tool::stripEmailComments: return stripQuoteMarks(text);
    case Tool::unorderedList: return bulletedList(text);
    case Tool::extractWordList: return wordList(text);
    case Tool::extractEmailAddresses: return joinedEmailAddresses(text);
    case Tool::extractURLs: return joinedMatches(webLinkPattern, text);
    case Tool::calculate: return evaluateExpression(text);
    case Tool::insertLongDate: return MomentFormat::styled(now, DateFormat::kLong, DateFormat::kNone);
    case Tool::insertSortableDate: return MomentFormat::sortableDate(now);
    case Tool::insertTime: return MomentFormat::styled(now, DateFormat::kNone, DateFormat::kMedium);
    case Tool::insertDateTime: return MomentFormat::styled(now, DateFormat::kLong, DateFormat::kMedium);
    }
    return std::nullopt;
}

// For an insert tool, done runs before this returns and the result is null, as there is nothing to
// wait for. Otherwise the callback holds a reference to the pasteboard, which must outlive the
// reading, but its own copy of the moment, which may be a temporary of the caller.
std::unique_ptr<PasteboardReading> TextTools::apply(Tool tool, Pasteboard& pasteboard, std::function<void(bool)> done, QDateTime const& now)
{
    if (isInsertTool(tool)) {
        done(applyToText(tool, std::nullopt, pasteboard, now));
        return nullptr;
    }
    return pasteboard.readType(PasteboardType::string, [tool, &pasteboard, done = std::move(done), now](std::optional<QByteArray> bytes) {
        // Plain text only when the bytes are whole UTF-8: a lossy decoding written back would
        // replace the user's text with substitution characters.
        done(applyToText(tool, bytes ? TextDecoding::utf8(*bytes) : std::nullopt, pasteboard, now));
    });
}

// Needs no text for an insert tool; for any other tool a missing text gives false.
bool TextTools::applyToText(Tool tool, std::optional<QString> const& text, Pasteboard& pasteboard, QDateTime const& now)
{
    std::optional<QString> result;
    if (isInsertTool(tool)) {
        result = transform(tool, {}, now);
    } else if (text) {
        result = transform(tool, *text, now);
    }
    // Leaves before the pasteboard is cleared, so a failed transformation costs the user nothing
    // of what was copied.
    if (!result)
        return false;
    pasteboard.clearContents();
    // A refused write leaves an empty pasteboard; reporting it as written would have the
    // caller paste nothing over the user's selection.
    return pasteboard.setString(*result, PasteboardType::string);
}

std::optional<QString> TextTools::evaluateExpression(QString const& text)
{
    auto const value = evaluateArithmetic(text);
    if (!value)
        return std::nullopt;
    // Catches negative zero as well, which compares equal to 0 but would be written as "-0".
    if (*value == 0)
        return QStringLiteral("0");
    char buffer[64];
    // Whole numbers below 1e21 are written out in digits, where the shortest form could switch to
    // an exponent: 1e20 gives a 1 and twenty zeros. That is at most 21 digits and a sign, well
    // within the buffer. Other values take the shortest form that reads back as the same double,
    // so 0.5 stays "0.5" and 1e21 becomes "1e+21".
    bool const integral = std::trunc(*value) == *value && std::fabs(*value) < 1e21;
    auto const written = integral ? std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed)
                                  : std::to_chars(buffer, buffer + sizeof buffer, *value);
    if (written.ec != std::errc {})
        return std::nullopt;
    // to_chars writes no terminating null, so the length comes from the end pointer it returns.
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

// Gives the number itself, for callers that don't want evaluateExpression's text form; empty when
// the parser yields no value.
std::optional<double> evaluateArithmetic(QString const& text)
{
    return ArithmeticParser::evaluate(text);
}
