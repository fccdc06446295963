#pragma once

#include <QString>
#include <QStringView>

// Literal replacements of the text tools, each linear in the text's length.
namespace LiteralReplacement {

// Every occurrence, scanning from the start without overlap; false when there was none.
bool replaceAll(QString& text, QStringView from, QStringView to);
// The result of replacing every occurrence again and again while any is left, in one
// pass. Exact for rules whose rewriting is confluent (every rule the tools use: "> >" to
// ">", "\n>" to "\n", "  " to " ", " \n" to "\n", "\n\n\n" to "\n\n"): the result is the
// one text left once nothing matches, whatever order the matches are replaced in. Only
// for rules that shorten the text, which is what makes the repetition end.
void replaceRepeatedly(QString& text, QStringView from, QStringView to);
// Carriage returns become line feeds, a CRLF pair one line feed.
void unifyLineBreaks(QString& text);

}
