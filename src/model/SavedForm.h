#pragma once

#include "model/FileConcern.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

// A saved object that cannot be read back; the description says which key and why.
class SavedFormError : public std::runtime_error, public FileConcern {
public:
    explicit SavedFormError(QString const& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    QString const& description() const { return m_description; }

private:
    QString m_description;
};

// The text forms of the saved clips files: dates as ISO 8601 UTC with whole seconds and Z,
// UUIDs in the 36-character form (upper case when written), bytes as standard Base64
// without line breaks. Readers take nothing looser than what the writers produce, apart
// from lower-case UUID digits and a numeric UTC offset on dates.
namespace SavedForm {

// The first and the last moment the date text can hold (years 1 to 9999, whole seconds).
QDateTime earliestSavableDate();
QDateTime latestSavableDate();
// The date moved into that range, so that a wrong clock never stamps what cannot be read back.
QDateTime savableDate(QDateTime const&);
// Now, within that range.
QDateTime savableNow();
// Outside that range, the nearest moment within it.
QByteArray dateText(QDateTime const&);
std::optional<QDateTime> parseDate(std::string_view);

QByteArray uuidText(QUuid const&);
std::optional<QUuid> parseUUID(std::string_view);

QByteArray base64Text(QByteArray const&);
// The Base64 text between double quotes, ready to go out as a raw JSON string.
QByteArray quotedBase64Text(QByteArray const&);
// Bytes encoded per piece below: whole groups of three, so that only the last piece can end
// in padding.
inline constexpr qsizetype bytesPerBase64Piece = 3 * 1024 * 1024;
// The Base64 text handed to `take` in order, a few mebibytes at a time, so that the text of
// a big clip is never held whole. A piece `take` keeps (shares) stays its own; one it lets go
// is filled again with the next.
void base64Pieces(QByteArray const&, std::function<void(QByteArray const&)> const& take);
std::optional<QByteArray> parseBase64(std::string_view);
// Whole groups of four letters, none of them padding (letters past the last whole group are
// left alone), into `out`, which has room for three bytes a group; false when a letter is
// outside the alphabet, with `out` then holding anything.
bool decodeBase64Groups(std::string_view groups, char* out);

// Writes a string value; Base64 goes out raw because it never needs escaping, in pieces to a
// writer that takes a raw value so.
template<class Writer>
void writeString(Writer& writer, QString const& text)
{
    auto utf8 = text.toUtf8();
    writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()), true);
}

template<class Writer>
void writeBase64(Writer& writer, QByteArray const& bytes)
{
    if constexpr (requires { writer.rawPiece(bytes); }) {
        writer.beginRaw();
        writer.rawPiece("\"", 1);
        base64Pieces(bytes, [&](QByteArray const& piece) { writer.rawPiece(piece); });
        writer.rawPiece("\"", 1);
        writer.endRaw();
    } else {
        auto quoted = quotedBase64Text(bytes);
        writer.RawValue(quoted.constData(), static_cast<size_t>(quoted.size()), rapidjson::kStringType);
    }
}

template<class Writer>
void writeDate(Writer& writer, QDateTime const& date)
{
    auto text = dateText(date);
    writer.String(text.constData(), static_cast<rapidjson::SizeType>(text.size()), true);
}

template<class Writer>
void writeUUID(Writer& writer, QUuid const& id)
{
    auto text = uuidText(id);
    writer.String(text.constData(), static_cast<rapidjson::SizeType>(text.size()), true);
}

// Readers of one member of an object; each throws SavedFormError naming `what` and the key.
rapidjson::Value const& requiredMember(rapidjson::Value const& object, char const* key, char const* what);
// Absent when the member is missing or null.
rapidjson::Value const* optionalMember(rapidjson::Value const& object, char const* key);

QString readString(rapidjson::Value const& value, char const* key, char const* what);
std::int64_t readInt64(rapidjson::Value const& value, char const* key, char const* what);
bool readBool(rapidjson::Value const& value, char const* key, char const* what);
QDateTime readDate(rapidjson::Value const& value, char const* key, char const* what);
QUuid readUUID(rapidjson::Value const& value, char const* key, char const* what);
QByteArray readBase64(rapidjson::Value const& value, char const* key, char const* what);

// The whole object must be a JSON object.
void requireObject(rapidjson::Value const& value, char const* what);

}
