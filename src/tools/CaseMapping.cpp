/*
 * Applies ICU's full case mappings, which may change a text's length. Whole texts go straight
 * through mapped(); capitalizedWords() cuts the text at white space, hands each word to
 * appendCapitalized() and copies the separators unchanged.
 */
#include "tools/CaseMapping.h"

#include "tools/UserCharacters.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace {

using CaseMap = int32_t (*)(UChar*, int32_t, UChar const*, int32_t, char const*, UErrorCode*);

// The root locale gives the default mapping: no language's special rules.
QString mapped(QStringView text, CaseMap map)
{
    QString result(text.size(), Qt::Uninitialized);
    // The first attempt assumes the length stays the same. On overflow ICU returns the length
    // needed, so "ß" fails with room for 1, is resized to 2 and fits as "SS" the second time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        auto const length = map(reinterpret_cast<UChar*>(result.data()), int32_t(result.size()),
            reinterpret_cast<UChar const*>(text.utf16()), int32_t(text.size()), "", &status);
        if (U_SUCCESS(status) && length <= result.size()) {
            result.truncate(length);
            return result;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        result.resize(length);
    }
    // Any other failure gives the text back unmapped.
    return text.toString();
}

bool isASCIIWord(QStringView word)
{
    for (QChar c : word)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

void appendCapitalized(QString& result, QStringView word)
{
    // ASCII letters map one to one and have no context rules, so ICU can be skipped. The word must
    // not be empty, since word[0] is read.
    if (isASCIIWord(word)) {
        result += QChar(word[0]).toUpper();
        for (QChar c : word.mid(1))
            result += c.toLower();
        return;
    }
    auto const first = UserCharacters::firstLength(word);
    result += mapped(word.left(first), u_strToUpper);
    // Lower-cased as a whole so that context rules (a final sigma) see the first letter.
    auto const lowered = mapped(word, u_strToLower);
    // The cut is made by the lower-cased length because it can differ from `first`: "İ" is one
    // unit but lower-cases to two. If context gave the first letter another form, the prefix
    // doesn't match and the rest is lowered alone.
    auto const loweredFirst = mapped(word.left(first), u_strToLower);
    if (lowered.startsWith(loweredFirst))
        result += QStringView(lowered).mid(loweredFirst.size());
    else
        result += mapped(word.mid(first), u_strToLower);
}

}

QString CaseMapping::upperCased(QString const& text) { return mapped(text, u_strToUpper); }

QString CaseMapping::lowerCased(QString const& text) { return mapped(text, u_strToLower); }

QString CaseMapping::capitalizedWords(QString const& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 8);
    qsizetype start = -1;
    // Runs one step past the end, where the end counts as a separator, so that a last word is
    // written too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        bool const separator = i == text.size() || u_isUWhiteSpace(text[i].unicode());
        if (!separator) {
            if (start < 0)
                start = i;
            continue;
        }
        if (start >= 0) {
            appendCapitalized(result, QStringView(text).mid(start, i - start));
            start = -1;
        }
        if (i < text.size())
            result += text[i];
    }
    return result;
}
