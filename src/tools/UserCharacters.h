#pragma once

#include <QString>
#include <QStringView>

// Counting and cutting text by user-perceived characters (grapheme clusters).
namespace UserCharacters {

qsizetype count(QStringView text);
// The first `limit` characters, or the whole text when it has no more.
QString prefix(QStringView text, qsizetype limit);
// UTF-16 length of the first character; 0 for the empty text.
qsizetype firstLength(QStringView text);

}
