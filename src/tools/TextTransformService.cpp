/*
 * Rewrites clip text through ordered chains of literal replacements, where later patterns match
 * what earlier ones leave behind, so the order of the steps matters. The methods that take a clip
 * read its text, compute the new text with a static function or CaseMapping, and hand it to
 * replaceText(), which passes it on with the scheduler and the completion. The static functions
 * keep no state and return their result, so they also work on text that belongs to no clip.
 * quickParagraphs() builds on removeStyles(), and indentParagraphs() on wrapLines().
 */
#include "tools/TextTransformService.h"

#include "model/ClipboardItem.h"
#include "tools/CaseMapping.h"
#include "tools/LiteralReplacement.h"
#include "tools/UserCharacters.h"

#include <QSet>

#include <array>

using namespace LiteralReplacement;

namespace {

constexpr std::array<char16_t const*, 59> removedTags {
    u"<hr>", u"<BODY>", u"</BODY>", u"<TR>", u"</TR>", u"<strong>", u"</strong>", u"<TD>", u"</TD>",
    u"<em>", u"</em>", u"<cite>", u"</cite>", u"<b>", u"</b>", u"<i>", u"</i>", u"<strike>", u"</strike>",
    u"<u>", u"</u>", u"<BIG>", u"</BIG>", u"<SMALL>", u"</SMALL>", u"<CODE>", u"</CODE>", u"<SAMP>",
    u"</SAMP>", u"<KBD>", u"</KBD>", u"<TT>", u"</TT>", u"<PRE>", u"</PRE>", u"<Address>", u"</Address>",
    u"<BLOCKQUOTE>", u"</BLOCKQUOTE>", u"<h1>", u"</h1>", u"<h2>", u"</h2>", u"<h3>", u"</h3>", u"<h4>",
    u"</h4>", u"<h5>", u"</h5>", u"<h6>", u"</h6>", u"<UL>", u"</UL>", u"<OL>", u"</OL>", u"<DL>", u"</DL>",
    u"<param>", u"</param>",
};

struct Mapping {
    char16_t const* from;
    char16_t const* to;
};

// Applied from first to last: the pairs with a leading line feed come before the bare tags, so
// "a\n<br>b" becomes "a\nb". With "<br>" first it would become "a\n\nb".
constexpr std::array<Mapping, 7> mappedTags {{
    {u"<DT>", u"\n"}, {u"<DD>", u"\n"}, {u"<LI>", u"\n\u2022 "},
    {u"\n<br>", u"\n"}, {u"\n<p>", u"\n"}, {u"<br>", u"\n"}, {u"<p>", u"\n"},
}};

constexpr std::array<Mapping, 7> entities {{
    {u"&nbsp;", u" "}, {u"&AElig;", u"\u00C6"}, {u"&Aacute;", u"\u00C1"}, {u"&Acirc;", u"\u00C2"},
    {u"&Agrave;", u"\u00C0"}, {u"&Aring;", u"\u00C5"}, {u"&Atilde;", u"\u00C3"},
}};

// Every "<...>" of at most the longest listed tag's length.
QSet<QStringView> tagsIn(QStringView text)
{
    // The length of "</BLOCKQUOTE>". A longer entry in removedTags needs a larger value here, or
    // removeStyles() would never see it as present.
    constexpr qsizetype longestTag = 13;
    // The views point into the caller's text, which must stay alive and unchanged as long as the
    // set is used.
    QSet<QStringView> tags;
    for (auto at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        auto const close = text.mid(at, longestTag).indexOf(u'>');
        if (close > 0)
            tags.insert(text.mid(at, close + 1));
    }
    return tags;
}

// Expects line breaks already unified to line feeds, since "=" before any other break is not
// matched. A soft break becomes a space: "a=\nb" gives "a b".
void decodeQuotedPrintable(QString& text)
{
    replaceAll(text, u"=20", u" ");
    replaceAll(text, u"=A0", u" ");
    replaceAll(text, u"=\n", u" ");
}

// Consecutive line feeds taken in pairs from the left stay; every other one is a space.
QString joinLines(QString const& text)
{
    QString result(text);
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i] != u'\n')
            continue;
        // Stepping over the second line feed keeps the pair whole: "a\nb\n\nc" becomes "a b\n\nc",
        // while a run of three leaves two line feeds and a space.
        if (i + 1 < result.size() && result[i + 1] == u'\n')
            ++i;
        else
            result[i] = u' ';
    }
    return result;
}

// Below U+0300 no combining marks occur, so the number of code units is the number of characters
// and the costlier count is skipped. A carriage return is excepted because it can form one
// character with a line feed.
qsizetype characterCount(QStringView word)
{
    for (QChar c : word)
        if (c.unicode() >= 0x300 || c == u'\r')
            return UserCharacters::count(word);
    return word.size();
}

// Fills lines greedily, with n as the length of the current output line. At width 10, "hello four"
// fits (5 + 4 + 1), but "hello world" needs 11 and breaks. A word longer than the width gets its
// own line and is never split. Spaces at the start of a line are dropped, because empty words add
// nothing while n is 0.
void appendWrapped(QString& result, QStringView line, qsizetype width)
{
    qsizetype n = 0;
    qsizetype start = 0;
    for (;;) {
        auto end = line.indexOf(u' ', start);
        auto const word = line.mid(start, end < 0 ? -1 : end - start);
        auto const c = characterCount(word);
        if (n > 0 && n + c + 1 > width) {
            result += u'\n';
            n = 0;
        } else if (n > 0) {
            result += u' ';
            n += 1;
        }
        result += word;
        n += c;
        if (end < 0)
            return;
        start = end + 1;
    }
}

}

void TextTransformService::replaceText(ClipboardItem& clip, QString const& text, Completion completion)
{
    ClipText::replace(clip, text, ClipText::Title::firstLineOfTrimmed, m_scheduler, std::move(completion));
}

void TextTransformService::stripEmailComments(ClipboardItem& clip, Completion completion)
{
    if (auto text = clip.pasteboardString())
        replaceText(clip, stripEmailComments(std::move(*text)), std::move(completion));
}

void TextTransformService::indentParagraphs(ClipboardItem& clip, Completion completion)
{
    if (auto text = clip.pasteboardString())
        replaceText(clip, indentParagraphs(std::move(*text)), std::move(completion));
}

// Unlike the two methods above, this leaves an empty text alone as well as a missing one.
void TextTransformService::capitalize(ClipboardItem& clip, Completion completion)
{
    auto text = clip.plainText();
    if (text && !text->isEmpty())
        replaceText(clip, CaseMapping::capitalizedWords(*text), std::move(completion));
}

QString TextTransformService::stripEmailComments(QString text)
{
    unifyLineBreaks(text);
    // The added line feed lets the "\n" patterns match on the first line too; it is taken off
    // again at the end.
    text.prepend(u'\n');
    replaceAll(text, u"\n ", u"\n");
    // Spaced markers are merged before the line starts are cleared: "> > hi" becomes "> hi", then
    // "hi". The last of these passes handles unspaced markers such as ">>hi".
    replaceRepeatedly(text, u"> >", u">");
    replaceRepeatedly(text, u"\n> ", u"\n");
    replaceRepeatedly(text, u"\n>", u"\n");
    decodeQuotedPrintable(text);
    if (text.startsWith(u'\n'))
        text.remove(0, 1);
    return text;
}

QString TextTransformService::indentParagraphs(QString text)
{
    unifyLineBreaks(text);
    QStringView const indent = u"     ";
    // Text with a line already indented by five spaces, the first line not counted, is not
    // wrapped, since wrapping would drop those spaces. Only its indented lines and the first line
    // move in by five more.
    if (text.contains(u"\n     ")) {
        replaceAll(text, u"\n     ", u"\n          ");
    } else {
        // Wrapping comes before indenting, or the new indent would be swallowed. Wrapped lines may
        // thus reach 85 characters.
        text = wrapLines(text, wrapWidth);
        replaceAll(text, u"\n", u"\n     ");
    }
    text.prepend(indent);
    return text;
}

QString TextTransformService::wrapLines(QString const& text, qsizetype width)
{
    QString result;
    result.reserve(text.size() + text.size() / 64);
    qsizetype start = 0;
    for (;;) {
        auto const end = text.indexOf(u'\n', start);
        appendWrapped(result, QStringView(text).mid(start, end < 0 ? -1 : end - start), width);
        if (end < 0)
            return result;
        result += u'\n';
        start = end + 1;
    }
}

QString TextTransformService::removeStyles(QString text)
{
    // A tag that is not in the text needs no pass of its own; a removal may join two
    // pieces into a new tag, so the text is looked at again after each.
    QString scanned = text;
    // The set's views refer to scanned, not text: text can change while scanned keeps the old
    // characters, and both are renewed together after a removal. Lookup is case-sensitive, so only
    // the listed spelling of a tag counts as present.
    auto present = tagsIn(scanned);
    for (auto const* tag : removedTags) {
        if (present.contains(QStringView(tag)) && replaceAll(text, tag, u"")) {
            scanned = text;
            present = tagsIn(scanned);
        }
    }
    // With the removed tags gone, a line feed and a "<br>" they stood between are now adjacent and
    // count as one break.
    for (auto const& [from, to] : mappedTags)
        replaceAll(text, from, to);
    for (auto const& [from, to] : entities)
        replaceAll(text, from, to);
    return text;
}

QString TextTransformService::quickParagraphs(QString text)
{
    unifyLineBreaks(text);
    text = removeStyles(std::move(text));
    replaceRepeatedly(text, u"  ", u" ");
    text.prepend(u'\n');
    replaceRepeatedly(text, u"> >", u">");
    replaceRepeatedly(text, u"\n>", u"\n");
    decodeQuotedPrintable(text);
    // Decoding may leave spaces before a line feed. They must go before the punctuation tests:
    // "End. \n" would not match ".\n".
    replaceRepeatedly(text, u" \n", u"\n");
    // From here a doubled line feed marks a break that joinLines() must keep: "One\ntwo.\nThree"
    // ends as "One two.\n\nThree". List items starting with "-" or "*" get the same protection,
    // which is reduced to one line feed after joining.
    replaceAll(text, u".\n", u".\n\n");
    replaceAll(text, u"!\n", u"!\n\n");
    replaceAll(text, u"?\n", u"?\n\n");
    replaceAll(text, u";\n", u";\n\n");
    replaceAll(text, u"\n\t", u"\n\n");
    replaceAll(text, u"\n ", u"\n");
    replaceAll(text, u"\n-", u"\n\n-");
    replaceAll(text, u"\n*", u"\n\n*");
    // Longer runs shrink to one pair, as an odd line feed would turn into a stray space when
    // joined.
    replaceRepeatedly(text, u"\n\n\n", u"\n\n");
    // Rejoins a word split at a line end, "exam-\nple" to "example"; after joinLines() it would
    // read "exam- ple".
    replaceAll(text, u"-\n", u"");
    text = joinLines(text);
    replaceAll(text, u"\n\n-", u"\n-");
    replaceAll(text, u"\n\n*", u"\n*");
    // The first character is still the added line feed, or the space joinLines() made of it.
    text.remove(0, 1);
    return text;
}
