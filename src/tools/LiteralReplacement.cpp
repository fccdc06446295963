/*
 * Rewrites strings by literal rules in a single pass, building the result in a second buffer that
 * replaces the text at the end. replaceAll copies the stretches between matches, while
 * replaceRepeatedly treats its output as a stack and checks the top after each character.
 */
#include "tools/LiteralReplacement.h"

bool LiteralReplacement::replaceAll(QString& text, QStringView from, QStringView to)
{
    if (from.isEmpty())
        return false;
    auto at = text.indexOf(from);
    if (at < 0)
        return false;
    // The view needs the text unchanged, so text is assigned only after the last copy.
    QStringView const source(text);
    QString out;
    out.reserve(to.size() > from.size() ? text.size() + text.size() / from.size() * (to.size() - from.size()) : text.size());
    qsizetype start = 0;
    for (; at >= 0; at = source.indexOf(from, start)) {
        out.append(source.mid(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(source.mid(start));
    text = std::move(out);
    return true;
}

void LiteralReplacement::replaceRepeatedly(QString& text, QStringView from, QStringView to)
{
    if (from.isEmpty() || !text.contains(from))
        return;
    // Reduced as written: the reduced part never matches, so a new match can only end at
    // the last character written, and only when that is the rule's last character.
    Q_ASSERT(to.size() < from.size());
    auto const n = from.size();
    auto const last = from.back();
    QString out(text.size() + to.size(), Qt::Uninitialized);
    auto* const begin = out.data();
    auto* end = begin;
    for (QChar c : std::as_const(text)) {
        *end++ = c;
        // For "  " to " ", "a   b" shrinks at its second and third space and ends as "a b".
        while (*(end - 1) == last && end - begin >= n && QStringView(end - n, n) == from) {
            end -= n;
            for (QChar r : to)
                *end++ = r;
        }
    }
    out.truncate(end - begin);
    text = std::move(out);
}

void LiteralReplacement::unifyLineBreaks(QString& text)
{
    // Pairs go first: otherwise each CRLF would end up as two line feeds.
    replaceAll(text, u"\r\n", u"\n");
    replaceAll(text, u"\r", u"\n");
}
