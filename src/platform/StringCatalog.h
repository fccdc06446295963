#pragma once

#include <QHash>
#include <QString>

// The English texts of the catalog keys (src/resources/strings.en), read once.
class StringCatalog {
public:
    static StringCatalog const& shared();

    // The text of a key; a missing key shows the key itself.
    QString text(QString const& key) const { return m_texts.value(key, key); }
    bool contains(QString const& key) const { return m_texts.contains(key); }
    QHash<QString, QString> const& texts() const { return m_texts; }

    // Lines of "key = text"; "#" starts a comment line; \n and \t escapes in the text.
    static QHash<QString, QString> parse(QString const& source);

private:
    StringCatalog();
    QHash<QString, QString> m_texts;
};

// Every user-visible text goes through here, with its key written out in full, so a test
// can find each key in the sources and check that the catalog has its text.
inline QString localizedString(QString const& key) { return StringCatalog::shared().text(key); }

// Marks a catalog key written in a table or passed along before its lookup, so the test
// that checks localizedString's keys finds this one too.
constexpr char const* catalogKey(char const* key) { return key; }
