#include "preferences/DesktopEntryScanner.h"

#include "platform/ApplicationIdentifier.h"

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {

constexpr qint64 largestEntry = 1 << 20;

using Group = QHash<QString, QString>;

// The [Desktop Entry] group's keys; nothing when the file cannot be read.
std::optional<Group> readMainGroup(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestEntry)
        return std::nullopt;
    Group group;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        auto line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        auto eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        auto key = line.left(eq).trimmed();
        if (!group.contains(key))
            group.insert(key, line.mid(eq + 1).trimmed());
    }
    return group;
}

bool isTrue(Group const& group, char const* key) { return group.value(QLatin1String(key)) == QLatin1String("true"); }

// Name[lang_COUNTRY@MODIFIER], then without the modifier, the country, both; then Name.
QString localizedName(Group const& group, QString const& localeName)
{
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
        auto group = readMainGroup(path);
        if (!group || group->value(QStringLiteral("Type")) != QLatin1String("Application") || isTrue(*group, "Hidden")
            || isTrue(*group, "NoDisplay"))
            return;
        auto name = localizedName(*group, localeName);
        if (!name.isEmpty())
            apps.push_back({ id, name, group->value(QStringLiteral("Icon")) });
    });
    QCollator collator { QLocale(localeName) };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(),
        [&](InstalledApp const& a, InstalledApp const& b) { return collator.compare(a.name, b.name) < 0; });
    return apps;
}
