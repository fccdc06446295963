#include "tools/EmailAddressScanner.h"

#include <unicode/uregex.h>

#include <algorithm>

EmailAddressScanner::EmailAddressScanner(QString const& pattern)
    : m_regex(nullptr, &uregex_close)
{
    UErrorCode status = U_ZERO_ERROR;
    m_regex.reset(uregex_open(reinterpret_cast<UChar const*>(pattern.utf16()), int32_t(pattern.size()), 0, nullptr, &status));
    if (U_FAILURE(status))
        m_regex.reset();
}

bool EmailAddressScanner::isLocalPartCharacter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
        || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

std::optional<QStringList> EmailAddressScanner::matches(QString const& text) const
{
    if (!m_regex)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(m_regex.get(), reinterpret_cast<UChar const*>(text.utf16()), int32_t(text.size()), &status);

    // A match's local part is the whole run of local-part characters before its "@":
    // the run cannot stop earlier (it must end at the "@") nor start inside the run
    // unless the run's own start fails, and then every later start fails too, because
    // what follows the "@" does not depend on where the local part began.
    QStringList found;
    int32_t const length = int32_t(text.size());
    int32_t runStart = 0;
    int32_t i = 0;
    while (i < length && U_SUCCESS(status)) {
        char16_t const c = text[i].unicode();
        if (isLocalPartCharacter(c)) {
            ++i;
            continue;
        }
        if (c == u'@' && runStart < i && uregex_lookingAt(m_regex.get(), runStart, &status) && U_SUCCESS(status)) {
            int32_t const end = uregex_end(m_regex.get(), 0, &status);
            found << text.mid(runStart, end - runStart);
            runStart = i = std::max(end, i + 1);
            continue;
        }
        runStart = ++i;
    }
    bool const failed = U_FAILURE(status);
    status = U_ZERO_ERROR;
    uregex_setText(m_regex.get(), u"", 0, &status);
    if (failed)
        return std::nullopt;
    return found;
}
