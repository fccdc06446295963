#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// The settings store: the user's own values over a registration layer of defaults that
// answers every key the user has not set and is never saved. A stored value that does not
// read as the type asked for (a hand-edited or damaged file) counts as absent: the typed
// reads answer the registered default instead.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // Readable: a Boolean is true/false/yes/no or a number; an integer and a real are a
    // finite number; a string is text or a number. NaN and infinities read as nothing.
    enum class ValueType { boolean, integer, real, string };

    void registerDefaults(QVariantMap const& defaults);
    QVariantMap const& registeredDefaults() const { return m_registered; }

    // The user's value, else the registered default; invalid when neither exists.
    QVariant objectForKey(QString const& key) const;
    // Whether the user's own settings hold a value (the registration layer not counted).
    bool hasStoredValue(QString const& key) const { return storedValue(key).has_value(); }
    // The user's own value for key when there is one that does not read as type.
    std::optional<QVariant> unreadableStoredValue(QString const& key, ValueType type) const;
    // A stored value as one line of text, for the console.
    static QString describe(QVariant const& value);

    bool boolForKey(QString const& key) const;
    std::int64_t integerForKey(QString const& key) const;
    double doubleForKey(QString const& key) const;
    std::optional<QString> stringForKey(QString const& key) const;
    std::optional<QStringList> stringArrayForKey(QString const& key) const;
    std::optional<QVariantList> arrayForKey(QString const& key) const;
    std::optional<QVariantMap> dictionaryForKey(QString const& key) const;
    std::optional<QByteArray> dataForKey(QString const& key) const;

    void setBool(bool value, QString const& key) { setObject(value, key); }
    void setInteger(std::int64_t value, QString const& key) { setObject(QVariant::fromValue<qlonglong>(value), key); }
    void setDouble(double value, QString const& key) { setObject(value, key); }
    void setObject(QVariant const& value, QString const& key) { setStoredValue(key, value); }
    void removeObject(QString const& key) { removeStoredValue(key); }
    // Forgets every value the user set (the registration layer stays).
    void removePersistentDomain() { removeAllStoredValues(); }

protected:
    virtual std::optional<QVariant> storedValue(QString const& key) const = 0;
    virtual void setStoredValue(QString const& key, QVariant const& value) = 0;
    virtual void removeStoredValue(QString const& key) = 0;
    virtual void removeAllStoredValues() = 0;

private:
    // The user's value when it reads as type, else the registered default.
    QVariant readableObject(QString const& key, ValueType type) const;

    QVariantMap m_registered;
};
