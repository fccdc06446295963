#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Decoders that give nothing for bytes that are not valid in the encoding: never U+FFFD.
namespace TextDecoding {

std::optional<QString> utf8(QByteArray const&);
// Any encoding ICU knows by this name (e.g. "windows-1252", "Shift_JIS"); nothing for an unknown name.
std::optional<QString> strictly(QByteArray const&, char const* encodingName);

}
