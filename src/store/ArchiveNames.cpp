/*
 * Turns an archive name into a comparison key: the name is checked, then case folded, then
 * composed, so spellings that differ only in case or canonical form share one key. A name that
 * fails the check throws instead of giving a key, so callers have to be ready to catch. The
 * message texts of the archive errors are kept here too.
 */
#include "store/ArchiveNames.h"

#include "store/ArchiveNameError.h"
#include "store/CanonicalText.h"

#include <QList>

#include <unicode/uchar.h>
#include <unicode/ustring.h>


char const* ArchiveNameError::what() const noexcept
{
    switch (m_case) {
    case invalid:
        return "Choose an archive name without path separators, control characters or leading or trailing spaces.";
    case duplicate:
        return "An archive already uses this name or file.";
    case changed:
        break;
    }
    return "The saved archive changed on disk. Your existing file has been kept.";
}

namespace {

// Counts UTF-8 bytes, not characters: 125 two-byte letters make 250 and pass, 126 do not.
constexpr qsizetype maximumUtf8Bytes = 250;

bool isEdgeSpace(char32_t c)
{
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR || (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

bool isRefused(char32_t c)
{
    auto type = u_charType(UChar32(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || c == U'/' || c == U'\\' || c == U':';
}

bool isValidArchiveName(QString const& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.toUtf8().size() > maximumUtf8Bytes)
        return false;
    // Works on scalars, so a character stored as two surrogates is classified whole. front() and
    // back() rely on the empty name having been turned away above.
    auto scalars = name.toUcs4();
    if (isEdgeSpace(scalars.front()) || isEdgeSpace(scalars.back()))
        return false;
    for (auto c : scalars)
        if (isRefused(c))
            return false;
    return true;
}

QString foldedCase(QString const& name)
{
    auto const* source = reinterpret_cast<UChar const*>(name.utf16());
    UErrorCode status = U_ZERO_ERROR;
    // This call only measures: without a buffer it returns the needed length and sets an overflow
    // status, which is why the status is reset before the second call. Folding can lengthen a
    // text, as when "ß" becomes "ss".
    auto length = u_strFoldCase(nullptr, 0, source, int32_t(name.size()), U_FOLD_CASE_DEFAULT, &status);
    QString folded(length, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), length, source, int32_t(name.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        throw ArchiveNameError(ArchiveNameError::invalid);
    return folded;
}

} // namespace

QString archiveNameKey(QString const& name)
{
    if (!isValidArchiveName(name))
        throw ArchiveNameError(ArchiveNameError::invalid);
    return canonicalText(foldedCase(name));
}
