#include "tools/LiteralReplacement.h"

void LiteralReplacement::replaceAll(QString& text, QStringView from, QStringView to)
{
    if (!from.isEmpty() && text.contains(from))
        text.replace(from.toString(), to.toString());
}

void LiteralReplacement::replaceRepeatedly(QString& text, QStringView from, QStringView to)
{
    if (from.isEmpty() || !text.contains(from))
        return;
    // Reduced as written: the reduced part never matches, so a new match can only end at
    // the last character written.
    QString out;
    out.reserve(text.size());
    for (QChar c : std::as_const(text)) {
        out += c;
        while (out.size() >= from.size() && QStringView(out).right(from.size()) == from) {
            out.chop(from.size());
            out += to;
        }
    }
    text = std::move(out);
}

void LiteralReplacement::unifyLineBreaks(QString& text)
{
    replaceAll(text, u"\r\n", u"\n");
    replaceAll(text, u"\r", u"\n");
}
