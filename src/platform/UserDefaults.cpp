/*
 * Answers typed reads from two layers: the stored values, reached through storedValue, and the
 * registered defaults. Boolean, integer, real and string reads go through readableObject, which
 * checks with reads that a stored value fits before preferring it, and then convert the result.
 * Since reads relies on the same conversion helpers, a stored value it accepts also converts.
 * List, dictionary and data reads take the value from objectForKey and check its type themselves.
 */
#include "platform/UserDefaults.h"

#include <cmath>

namespace {

bool isText(QVariant const& v) { return v.typeId() == QMetaType::QString; }

// Stores that keep only text (an INI file) give back "true" and "0.5" for what was
// written as a Boolean or a number; read them as the value they stood for.
std::optional<double> finiteNumber(QVariant const& v)
{
    bool ok = false;
    double d = 0;
    // Boolean is not among these types, so a stored true does not read as the number 1; readBool
    // handles it before coming here.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        d = v.toDouble(&ok);
        break;
    case QMetaType::QString:
        d = v.toString().trimmed().toDouble(&ok);
        break;
    default:
        return std::nullopt;
    }
    // Text such as "nan" or "inf" parses successfully, so the finite check is needed besides ok.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<bool> readBool(QVariant const& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isText(v)) {
        auto t = v.toString().trimmed().toLower();
        if (t == u"true" || t == u"yes")
            return true;
        if (t == u"false" || t == u"no")
            return false;
    }
    // Numbers and numeric text arrive here: "0" is false, "1" and "0.5" are true.
    if (auto number = finiteNumber(v))
        return *number != 0;
    return std::nullopt;
}

std::optional<std::int64_t> readInteger(QVariant const& v)
{
    // This check comes first, so text such as "12abc" or "inf" is gone before the exact conversion
    // is tried.
    auto number = finiteNumber(v);
    if (!number)
        return std::nullopt;
    // Whole numbers beyond a double's precision keep every digit.
    bool ok = false;
    // The text "9007199254740993" keeps its last digit here, while a double would turn it into
    // 9007199254740992.
    auto exact = isText(v) ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
    // A Double is kept from QVariant's own conversion, which rounds, and is cut toward zero below:
    // 2.7 gives 2. The text "2.7" is no whole number, so it fails the exact conversion and also
    // ends as 2.
    if (ok && (isText(v) || v.typeId() != QMetaType::Double))
        return exact;
    // Converting a double outside the 64-bit range is undefined, so large values are clamped
    // before the cast: 1e19 gives INT64_MAX. The bound lies a little under the true maximum of
    // about 9.223e18.
    if (*number >= 9.2e18)
        return INT64_MAX;
    if (*number <= -9.2e18)
        return INT64_MIN;
    return std::int64_t(*number);
}

std::optional<QString> readString(QVariant const& v)
{
    // Lists, dictionaries and data are refused, even where QVariant could make some text of them.
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return std::nullopt;
    }
}

bool reads(QVariant const& v, UserDefaults::ValueType type)
{
    switch (type) {
    case UserDefaults::ValueType::boolean:
        return readBool(v).has_value();
    case UserDefaults::ValueType::integer:
    // Integers share the test of reals, so a stored "2.7" counts as a readable integer and is cut
    // to 2 instead of giving way to the default.
    case UserDefaults::ValueType::real:
        return finiteNumber(v).has_value();
    case UserDefaults::ValueType::string:
        return readString(v).has_value();
    }
    return false;
}

}

void UserDefaults::registerDefaults(QVariantMap const& defaults)
{
    // A later registration replaces the defaults of the keys it names and keeps the others.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(QString const& key) const
{
    if (auto stored = storedValue(key))
        return *stored;
    return m_registered.value(key);
}

std::optional<QVariant> UserDefaults::unreadableStoredValue(QString const& key, ValueType type) const
{
    auto stored = storedValue(key);
    // Both an absent value and a readable one answer nothing, so a result means that the typed
    // read passes over what the user has stored.
    if (!stored || reads(*stored, type))
        return std::nullopt;
    return stored;
}

QString UserDefaults::describe(QVariant const& value)
{
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList().join(QStringLiteral(", "));
    case QMetaType::QVariantList: {
        QStringList items;
        // Nested lists are described by the same function and run together: 1 and the list 2, 3
        // give "1, 2, 3".
        for (auto const& item : value.toList())
            items << describe(item);
        return items.join(QStringLiteral(", "));
    }
    case QMetaType::QVariantMap:
        return QStringLiteral("a dictionary of %1 entries").arg(value.toMap().size());
    case QMetaType::QByteArray:
        return QStringLiteral("%1 bytes of data").arg(value.toByteArray().size());
    default:
        return value.toString();
    }
}

QVariant UserDefaults::readableObject(QString const& key, ValueType type) const
{
    if (auto stored = storedValue(key); stored && reads(*stored, type))
        return *stored;
    // The default is not checked against the type; if it does not convert, the callers' own
    // fallback applies (false, 0, 0.0 or nothing).
    return m_registered.value(key);
}

bool UserDefaults::boolForKey(QString const& key) const
{
    return readBool(readableObject(key, ValueType::boolean)).value_or(false);
}

std::int64_t UserDefaults::integerForKey(QString const& key) const
{
    return readInteger(readableObject(key, ValueType::integer)).value_or(0);
}

double UserDefaults::doubleForKey(QString const& key) const
{
    return finiteNumber(readableObject(key, ValueType::real)).value_or(0.0);
}

std::optional<QString> UserDefaults::stringForKey(QString const& key) const
{
    return readString(readableObject(key, ValueType::string));
}

std::optional<QStringList> UserDefaults::stringArrayForKey(QString const& key) const
{
    auto v = objectForKey(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    for (auto const& item : v.toList()) {
        // One item that is not text rejects the whole list, so a caller does not get a silently
        // shortened one. An empty list is accepted and stays empty.
        if (!isText(item))
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

std::optional<QVariantList> UserDefaults::arrayForKey(QString const& key) const
{
    auto v = objectForKey(key);
    // A string list is accepted too, and toList wraps each of its strings in a QVariant.
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return std::nullopt;
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(QString const& key) const
{
    auto v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataForKey(QString const& key) const
{
    auto v = objectForKey(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}
