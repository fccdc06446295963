/*
 * Converts dates, UUIDs, byte arrays and JSON members between memory and the text form they are
 * saved in. The writing functions produce one fixed spelling, and the parse functions check length
 * and layout strictly and return nothing for text that does not fit. The read functions sit on top
 * of these: they check the JSON type, call the matching parser and turn a failure into a
 * SavedFormError naming the object and the key. Base64 goes through lookup tables that handle two
 * letters at a time.
 */
#include "model/SavedForm.h"

#include "platform/FileSystem.h"

#include <QDate>
#include <QtEndian>
#include <QTime>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace SavedForm {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly count decimal digits, with no sign or space allowed. The caller must have checked
// that the text is long enough, as nothing here tests the bounds.
std::optional<int> digits(std::string_view text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A letter's position is its six-bit value.
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reverse of the alphabet: 0 to 63 for its letters and -1 for every other byte, the padding
// sign included.
constexpr std::array<signed char, 256> base64Table()
{
    std::array<signed char, 256> table {};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr auto base64Values = base64Table();

// The two letters of every twelve bits, so that a group of three bytes takes two look-ups.
constexpr std::array<std::array<char, 2>, 4096> base64PairTable()
{
    std::array<std::array<char, 2>, 4096> table {};
    // The upper six bits choose the first letter. For the bytes of "Man", 0x4D616E, the upper
    // twelve bits are 1238, which gives letters 19 and 22, "TW"; the lower twelve are 366, which
    // gives 5 and 46, "Fu".
    for (int i = 0; i < 4096; ++i)
        table[i] = {base64Alphabet[i >> 6], base64Alphabet[i & 63]};
    return table;
}

constexpr auto base64Pairs = base64PairTable();

// The twelve bits of two letters side by side (the first letter in the low byte of the
// index), so that a group of four takes two look-ups; a pair with a letter outside the
// alphabet sets a bit that no valid pair has.
constexpr unsigned base64PairInvalid = 0x8000;
std::array<std::uint16_t, 65536> const& base64PairValues()
{
    // Built on the first call and then shared; C++ guarantees that a static local is initialised
    // once even when threads race for it.
    static auto const table = [] {
        std::array<std::uint16_t, 65536> values {};
        for (unsigned i = 0; i < values.size(); ++i) {
            // The low byte of the index is the first letter, matching pairAt. "TW" gives 19 << 6 |
            // 22 = 1238; the largest valid value is 4095, so bit 0x8000 stays free as the error
            // mark.
            int first = base64Values[i & 255], second = base64Values[i >> 8];
            values[i] = std::uint16_t(first < 0 || second < 0 ? base64PairInvalid : unsigned(first) << 6 | unsigned(second));
        }
        return values;
    }();
    return table;
}

// Builds the table index byte by byte, so it is the same on little-endian and big-endian machines.
unsigned pairAt(unsigned char const* letters) { return unsigned(letters[0]) | unsigned(letters[1]) << 8; }

QString quoted(char const* key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); }

// Throws a message such as: clip: "date" is missing. Since it never returns, callers may use the
// checked value right after the test.
[[noreturn]] void fail(char const* what, char const* key, char const* why)
{
    throw SavedFormError(QStringLiteral("%1: %2 %3").arg(QLatin1String(what), quoted(key), QLatin1String(why)));
}

}

namespace {

// Four-digit years; Qt knows no year 0.
qint64 earliestSavableSecs() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch(); }
qint64 latestSavableSecs() { return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch(); }

}

QDateTime earliestSavableDate() { return QDateTime::fromSecsSinceEpoch(earliestSavableSecs(), Qt::UTC); }

QDateTime latestSavableDate() { return QDateTime::fromSecsSinceEpoch(latestSavableSecs(), Qt::UTC); }

// Moves a date outside years 1 to 9999 to the nearer limit. An invalid date comes back unchanged,
// and one within range keeps its own time zone.
QDateTime savableDate(QDateTime const& date)
{
    if (!date.isValid())
        return date;
    auto msecs = date.toMSecsSinceEpoch();
    if (msecs < earliestSavableSecs() * 1000)
        return earliestSavableDate();
    // The extra 999 ms admit the whole last second, since dateText drops the fraction anyway.
    if (msecs > latestSavableSecs() * 1000 + 999)
        return latestSavableDate();
    return date;
}

QDateTime savableNow() { return savableDate(QDateTime::currentDateTimeUtc()); }

QByteArray dateText(QDateTime const& date)
{
    // Whole seconds, cut rather than rounded, so a saved date never lies in the future.
    auto msecs = date.toMSecsSinceEpoch();
    // Integer division cuts towards zero, which before 1970 would mean a later second, hence the
    // correction: -1500 ms gives -1 - 1 = -2 seconds, 23:59:58 on the last day of 1969. The clamp
    // keeps the year to four digits, so the result always has the 20 characters parseDate expects.
    auto secs = std::clamp(msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0), earliestSavableSecs(), latestSavableSecs());
    auto utc = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    auto d = utc.date();
    auto t = utc.time();
    char text[32];
    auto n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    return QByteArray(text, n);
}

// Gives the moment in UTC, whatever offset the text carries.
std::optional<QDateTime> parseDate(std::string_view text)
{
    // yyyy-MM-ddTHH:mm:ss followed by Z or +hh:mm / -hh:mm; no fraction.
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    // The length test has to come first: it makes these fixed positions, and those digits() reads,
    // valid.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z')
            return std::nullopt;
    } else {
        if ((text[19] != '+' && text[19] != '-') || text[22] != ':')
            return std::nullopt;
        auto oh = digits(text, 20, 2), om = digits(text, 23, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        offsetSeconds = (*oh * 3600 + *om * 60) * (text[19] == '-' ? -1 : 1);
    }
    // QDate refuses days that don't exist, such as 30 February, and year 0. A leap second, written
    // as 60, is refused too.
    QDate date(*year, *month, *day);
    if (!date.isValid() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    QDateTime local(date, QTime(*hour, *minute, *second), Qt::UTC);
    // The offset says how far local time runs ahead of UTC, so it is subtracted: 09:30:00+02:00
    // has 7200 seconds and becomes 07:30:00 UTC.
    return local.addSecs(-offsetSeconds);
}

// Upper case without braces, 36 characters; parseUUID accepts either case.
QByteArray uuidText(QUuid const& id)
{
    return id.toByteArray(QUuid::WithoutBraces).toUpper();
}

// The layout is checked here because QUuid also accepts other spellings, such as one in braces,
// and answers bad text with a null id that could not be told from a real all-zero one.
std::optional<QUuid> parseUUID(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: std::isxdigit is undefined for negative values, which a plain char
        // above 127 can have.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    }
    return QUuid::fromString(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
}

namespace {

// Writes base64Length(n) characters at o and returns the position after the last. The caller
// provides the room; no terminator is added.
char* encodeBase64(char const* bytes, qsizetype n, char* o)
{
    auto const* in = reinterpret_cast<unsigned char const*>(bytes);
    qsizetype i = 0;
    for (; i + 2 < n; i += 3) {
        unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(o, base64Pairs[v >> 12].data(), 2);
        std::memcpy(o + 2, base64Pairs[v & 4095].data(), 2);
        o += 4;
    }
    // One or two bytes are left over. One gives two letters and two padding signs, two give three
    // letters and one sign: "M" is 0x4D0000 here and becomes "TQ==".
    if (i < n) {
        unsigned v = unsigned(in[i]) << 16;
        if (i + 1 < n)
            v |= unsigned(in[i + 1]) << 8;
        *o++ = base64Alphabet[v >> 18];
        *o++ = base64Alphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? base64Alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return o;
}

// Four characters for each group of three bytes, the last one possibly partial: 3 bytes need 4
// characters, 4 bytes need 8.
qsizetype base64Length(qsizetype bytes) { return (bytes + 2) / 3 * 4; }

}

QByteArray base64Text(QByteArray const& bytes)
{
    QByteArray out(base64Length(bytes.size()), Qt::Uninitialized);
    encodeBase64(bytes.constData(), bytes.size(), out.data());
    return out;
}

// The same text as a JSON string, built in one buffer. Base64 has no character that JSON requires
// to be escaped, so adding the quotes is enough.
QByteArray quotedBase64Text(QByteArray const& bytes)
{
    QByteArray out(base64Length(bytes.size()) + 2, Qt::Uninitialized);
    adviseLargeBuffer(out.data(), std::size_t(out.size()));
    out[0] = '"';
    *encodeBase64(bytes.constData(), bytes.size(), out.data() + 1) = '"';
    return out;
}

// Hands out the text piece by piece, so that it is never held in memory whole; empty input makes
// no call. The pieces join up to one valid text only if bytesPerBase64Piece is a multiple of
// three, as otherwise padding would appear in the middle.
void base64Pieces(QByteArray const& bytes, std::function<void(QByteArray const&)> const& take)
{
    QByteArray piece;
    for (qsizetype at = 0; at < bytes.size(); at += bytesPerBase64Piece) {
        auto n = std::min(bytesPerBase64Piece, bytes.size() - at);
        // A null array counts as shared too.
        if (piece.isDetached()) {
            // The buffer is reused only while nobody else holds it. If take kept a copy of the
            // last piece, a new buffer is made, so the kept one does not change.
            piece.resize(base64Length(n));
        } else {
            piece = QByteArray(base64Length(n), Qt::Uninitialized);
            adviseLargeBuffer(piece.data(), std::size_t(piece.size()));
        }
        encodeBase64(bytes.constData() + at, n, piece.data());
        take(piece);
    }
}

// Decodes whole groups without padding; a padding sign counts as invalid. out needs three bytes
// for every four letters. On false its contents are meaningless, because errors are only looked at
// when everything has been decoded.
bool decodeBase64Groups(std::string_view groups, char* out)
{
    auto const& pairs = base64PairValues();
    auto const* in = reinterpret_cast<unsigned char const*>(groups.data());
    auto* o = reinterpret_cast<unsigned char*>(out);
    auto const size = groups.size() / 4 * 4;
    unsigned seen = 0;
    std::size_t i = 0;
    // Eight letters make six bytes, stored as one word of eight: the two bytes too many fall
    // where the next group's bytes go, so a group must follow.
    for (; i + 12 <= size; i += 8) {
        unsigned a = pairs[pairAt(in + i)], b = pairs[pairAt(in + i + 2)];
        unsigned c = pairs[pairAt(in + i + 4)], d = pairs[pairAt(in + i + 6)];
        // Gathers the error bits of all pairs, which spares the loop a branch per group.
        seen |= a | b | c | d;
        // Each half holds 24 bits, placed at the top of the word, so storing it big-endian puts
        // the six bytes in order and two zero bytes after them. With 12 letters, this writes bytes
        // 0 to 7 and the last group then overwrites 6 and 7.
        auto word = std::uint64_t(a << 12 | b) << 40 | std::uint64_t(c << 12 | d) << 16;
        qToBigEndian(word, o);
        o += 6;
    }
    // The last one or two groups, written byte by byte so that nothing lands past the end of out.
    for (; i < size; i += 4) {
        unsigned a = pairs[pairAt(in + i)], b = pairs[pairAt(in + i + 2)];
        seen |= a | b;
        auto v = a << 12 | b;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
    }
    return !(seen & base64PairInvalid);
}

// Accepts only complete groups of four, with no spaces or line breaks. Empty text gives an empty
// array.
std::optional<QByteArray> parseBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // Non-empty text has at least four characters here, so looking at the last but one is valid.
    // "TQ==" has padding 2 and so 4 / 4 * 3 - 2 = 1 byte.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    QByteArray out(static_cast<qsizetype>(text.size() / 4 * 3 - padding), Qt::Uninitialized);
    adviseLargeBuffer(out.data(), std::size_t(out.size()));
    populateLargeBuffer(out.data(), std::size_t(out.size()));
    // Padding may only end the last group, whose letters before it are decoded on their own.
    auto whole = padding ? text.size() - 4 : text.size();
    if (!decodeBase64Groups(text.substr(0, whole), out.data()))
        return std::nullopt;
    if (padding) {
        auto const* in = reinterpret_cast<unsigned char const*>(text.data() + whole);
        auto* o = reinterpret_cast<unsigned char*>(out.data()) + whole / 4 * 3;
        int a = base64Values[in[0]], b = base64Values[in[1]];
        int c = padding == 1 ? base64Values[in[2]] : 0;
        // The OR is negative as soon as one of the values is -1, so one test covers all the
        // letters.
        if ((a | b | c) < 0)
            return std::nullopt;
        unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
        o[0] = static_cast<unsigned char>(v >> 16);
        if (padding == 1)
            o[1] = static_cast<unsigned char>(v >> 8);
    }
    return out;
}

// Has to come before looking up members, because RapidJSON's FindMember requires an object.
void requireObject(rapidjson::Value const& value, char const* what)
{
    if (!value.IsObject())
        throw SavedFormError(QStringLiteral("%1: not a JSON object").arg(QLatin1String(what)));
}

// A member that is present but null is returned as it is, and the read functions then refuse it
// for its type. The reference is valid as long as the object is.
rapidjson::Value const& requiredMember(rapidjson::Value const& object, char const* key, char const* what)
{
    auto it = object.FindMember(key);
    if (it == object.MemberEnd())
        fail(what, key, "is missing");
    return it->value;
}

// A null member counts as absent, so callers have one case to handle.
rapidjson::Value const* optionalMember(rapidjson::Value const& object, char const* key)
{
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || it->value.IsNull())
        return nullptr;
    return &it->value;
}

namespace {

// Views the characters inside the JSON value without copying, so the view must not outlive it. The
// length comes from RapidJSON, so an embedded zero character does not cut the text short.
std::string_view stringView(rapidjson::Value const& value, char const* key, char const* what)
{
    if (!value.IsString())
        fail(what, key, "is not a string");
    return {value.GetString(), value.GetStringLength()};
}

}

// Bytes that are not valid UTF-8 become replacement characters rather than an error.
QString readString(rapidjson::Value const& value, char const* key, char const* what)
{
    auto text = stringView(value, key, what);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::int64_t readInt64(rapidjson::Value const& value, char const* key, char const* what)
{
    // IsInt64 is false for fractions, exponents and anything beyond the signed range.
    if (!value.IsInt64())
        fail(what, key, "is not a 64-bit integer");
    return value.GetInt64();
}

// Only the JSON literals pass; the numbers 0 and 1 are refused.
bool readBool(rapidjson::Value const& value, char const* key, char const* what)
{
    if (!value.IsBool())
        fail(what, key, "is not true or false");
    return value.GetBool();
}

// A string in the wrong form and a value that is no string at all both throw, each with its own
// message.
QDateTime readDate(rapidjson::Value const& value, char const* key, char const* what)
{
    auto date = parseDate(stringView(value, key, what));
    if (!date)
        fail(what, key, "is not a date of the form 2024-03-01T09:30:00Z");
    return *date;
}

QUuid readUUID(rapidjson::Value const& value, char const* key, char const* what)
{
    auto id = parseUUID(stringView(value, key, what));
    if (!id)
        fail(what, key, "is not a UUID");
    return *id;
}

QByteArray readBase64(rapidjson::Value const& value, char const* key, char const* what)
{
    auto bytes = parseBase64(stringView(value, key, what));
    if (!bytes)
        fail(what, key, "is not Base64 text");
    return *bytes;
}

}
