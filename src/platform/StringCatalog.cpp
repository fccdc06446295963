/*
 * Loads the text catalog from the compiled-in resource on the first call of shared and parses it
 * line by line into a hash that stays unchanged afterwards.
 */
#include "platform/StringCatalog.h"

#include <QFile>

StringCatalog const& StringCatalog::shared()
{
    static StringCatalog const catalog;
    return catalog;
}

// The catalog is compiled into a static library; naming its resource keeps the linker
// from dropping it.
static void initCatalogResource() { Q_INIT_RESOURCE(resources); }

StringCatalog::StringCatalog()
{
    initCatalogResource();
    QFile file(QStringLiteral(":/strings.en"));
    // If the resource does not open, the catalog stays empty and each lookup shows its key.
    if (file.open(QIODevice::ReadOnly))
        m_texts = parse(QString::fromUtf8(file.readAll()));
}

QHash<QString, QString> StringCatalog::parse(QString const& source)
{
    QHash<QString, QString> texts;
    for (auto const& rawLine : source.split(u'\n')) {
        auto line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        auto eq = line.indexOf(u'=');
        // Skips a line without "=" (-1) and one with nothing before it (0).
        if (eq <= 0)
            continue;
        auto key = line.left(eq).trimmed();
        // Only the first "=" separates, so "a = b = c" gives the text "b = c".
        auto text = line.mid(eq + 1).trimmed();
        // Escapes are expanded after trimming, so a line break written at the end of a text
        // survives.
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n")).replace(QStringLiteral("\\t"), QStringLiteral("\t"));
        // A repeated key takes its last text.
        texts.insert(key, text);
    }
    return texts;
}
