#pragma once

#include <QString>

// The Unicode default full case mappings, whatever the user's language: "ß" upper-cases
// to "SS".
namespace CaseMapping {

QString upperCased(QString const& text);
QString lowerCased(QString const& text);
// Every word (a run between white space and line breaks) with its first character upper-
// cased and the rest lower-cased: "ßtraße" gives "SStraße", "ǆungla" "Ǆungla".
QString capitalizedWords(QString const& text);

}
