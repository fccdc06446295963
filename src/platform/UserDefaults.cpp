#include "platform/UserDefaults.h"

namespace {

// Stores that keep only text (an INI file) give back "true" and "0.5" for what was
// written as a Boolean or a number; read them as the value they stood for.
std::optional<bool> boolFromText(QString const& text)
{
    auto t = text.trimmed().toLower();
    if (t == u"true" || t == u"yes")
        return true;
    if (t == u"false" || t == u"no")
        return false;
    bool ok = false;
    auto number = t.toDouble(&ok);
    if (ok)
        return number != 0;
    return std::nullopt;
}

bool isText(QVariant const& v) { return v.typeId() == QMetaType::QString; }

// "true" or "false" kept as text by an INI store, read as a number.
std::optional<bool> boolWord(QVariant const& v)
{
    if (!isText(v))
        return std::nullopt;
    auto t = v.toString().trimmed().toLower();
    if (t == u"true" || t == u"yes")
        return true;
    if (t == u"false" || t == u"no")
        return false;
    return std::nullopt;
}

}

void UserDefaults::registerDefaults(QVariantMap const& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(QString const& key) const
{
    if (auto stored = storedValue(key))
        return *stored;
    return m_registered.value(key);
}

bool UserDefaults::boolForKey(QString const& key) const
{
    auto v = objectForKey(key);
    if (isText(v))
        return boolFromText(v.toString()).value_or(false);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    bool ok = false;
    auto d = v.toDouble(&ok);
    return ok && d != 0;
}

std::int64_t UserDefaults::integerForKey(QString const& key) const
{
    auto v = objectForKey(key);
    if (auto word = boolWord(v))
        return *word ? 1 : 0;
    bool ok = false;
    auto i = v.toLongLong(&ok);
    if (ok)
        return i;
    auto d = v.toDouble(&ok);
    if (!ok || d != d)
        return 0;
    if (d >= 9.2e18)
        return INT64_MAX;
    if (d <= -9.2e18)
        return INT64_MIN;
    return std::int64_t(d);
}

double UserDefaults::doubleForKey(QString const& key) const
{
    auto v = objectForKey(key);
    if (auto word = boolWord(v))
        return *word ? 1.0 : 0.0;
    bool ok = false;
    auto d = v.toDouble(&ok);
    return ok ? d : 0.0;
}

std::optional<QString> UserDefaults::stringForKey(QString const& key) const
{
    auto v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return std::nullopt;
    }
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
        if (!isText(item))
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

std::optional<QVariantList> UserDefaults::arrayForKey(QString const& key) const
{
    auto v = objectForKey(key);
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
