/*
 * Converts whole numbers to and from text in the default locale, ignoring blanks around typed
 * input.
 */
#include "preferences/SettingBindings.h"

#include <QLocale>

std::optional<std::int64_t> parseWholeNumber(QString const& text)
{
    bool ok = false;
    auto value = QLocale().toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString formatWholeNumber(std::int64_t value)
{
    return QLocale().toString(qlonglong(value));
}
