/*
 * Turns desktop entry files into a sorted list of applications. scan visits the entries of the
 * given folders, drops those not meant for display, picks a name for the locale and sorts by it.
 * standardFolders supplies the usual folders, whose order decides which entry wins for a repeated
 * id.
 */
#include "preferences/DesktopEntryScanner.h"

#include "platform/ApplicationIdentifier.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {

using Group = QHash<QString, QString>;

// A missing key counts as false, and so does any other spelling, such as True or 1.
bool isTrue(Group const& group, char const* key) { return group.value(QLatin1String(key)) == QLatin1String("true"); }

// Name[lang_COUNTRY@MODIFIER], then without the modifier, the country, both; then Name.
QString localizedName(Group const& group, QString const& localeName)
{
    // For sr_RS.UTF-8@latin the encoding is cut off, and the names tried are sr_RS@latin, sr_RS,
    // sr@latin and sr.
    auto base = localeName.section(QLatin1Char('.'), 0, 0);
    auto modifier = localeName.section(QLatin1Char('@'), 1);
    auto withoutModifier = base.section(QLatin1Char('@'), 0, 0);
    auto language = withoutModifier.section(QLatin1Char('_'), 0, 0);
    QStringList candidates;
    if (!modifier.isEmpty())
        candidates << withoutModifier + QLatin1Char('@') + modifier;
    candidates << withoutModifier;
    if (!modifier.isEmpty())
        candidates << language + QLatin1Char('@') + modifier;
    candidates << language;
    for (auto const& locale : candidates) {
        if (locale.isEmpty())
            continue;
        auto value = group.value(QStringLiteral("Name[%1]").arg(locale));
        if (!value.isEmpty())
            return value;
    }
    return group.value(QStringLiteral("Name"));
}

}

QStringList DesktopEntryScanner::standardFolders()
{
    return QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("applications"),
        QStandardPaths::LocateDirectory);
}

std::vector<InstalledApp> DesktopEntryScanner::scan(QStringList const& applicationFolders, QString const& localeName)
{
    std::vector<InstalledApp> apps;
    forEachDesktopEntry(applicationFolders, [&](QString const& id, QString const& path) {
        auto group = readDesktopEntryGroup(path);
        if (!group || group->value(QStringLiteral("Type")) != QLatin1String("Application") || isTrue(*group, "Hidden")
            || isTrue(*group, "NoDisplay"))
            return;
        auto name = localizedName(*group, localeName);
        // An entry without a usable name could be neither shown nor sorted sensibly.
        if (!name.isEmpty())
            apps.push_back({ id, name, group->value(QStringLiteral("Icon")) });
    });
    QCollator collator { QLocale(localeName) };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal, such as two differing only in case, keep the order in which they
    // were found.
    std::stable_sort(apps.begin(), apps.end(),
        [&](InstalledApp const& a, InstalledApp const& b) { return collator.compare(a.name, b.name) < 0; });
    return apps;
}
