#pragma once

#include <unicode/locid.h>

// The date formats and collation follow the process's locale; a test chooses its own and
// gives the previous one back.
class ScopedLocale {
public:
    explicit ScopedLocale(char const* name)
        : m_previous(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_previous, status);
    }
    ScopedLocale(ScopedLocale const&) = delete;
    ScopedLocale& operator=(ScopedLocale const&) = delete;

private:
    icu::Locale m_previous;
};
