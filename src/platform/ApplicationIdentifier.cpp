/*
 * Works out which application a window belongs to by matching what the window says against the
 * installed desktop entries. The index is built by walking the folders in search order, reading
 * each entry that is not hidden and recording the window class it claims.
 * resolveApplicationIdentifier() then tries the window's own statements first, the index next and
 * the bare class last. Earlier wins throughout: folders, repeated keys and claims to the same
 * class.
 */
#include "platform/ApplicationIdentifier.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

QString desktopFileID(QString const& folder, QString const& path)
{
    auto relative = QDir(folder).relativeFilePath(path);
    // Drops ".desktop", eight characters, without checking, so the path must end in it:
    // tools/editor.desktop becomes tools-editor.
    relative.chop(8);
    return relative.replace(QLatin1Char('/'), QLatin1Char('-'));
}

std::optional<QHash<QString, QString>> readDesktopEntryGroup(QString const& path)
{
    QFile file(path);
    // The shift binds tighter than the comparison, so the limit is 1048576 bytes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1 << 20)
        return std::nullopt;
    QHash<QString, QString> group;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        auto line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the main group, so keys of the same name in later groups
            // are not mixed in.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // Splits at the first '=', so a value may contain more of them: Exec=run --a=b gives the
        // key Exec and the value "run --a=b". Lines with no '=' or nothing before it are skipped.
        auto eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        auto key = line.left(eq).trimmed();
        if (!group.contains(key))
            group.insert(key, line.mid(eq + 1).trimmed());
    }
    return group;
}

void forEachDesktopEntry(QStringList const& applicationFolders,
    std::function<void(QString const& id, QString const& path)> const& visit)
{
    QSet<QString> seenIDs;
    for (auto const& folder : applicationFolders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            auto path = it.next();
            auto id = desktopFileID(folder, path);
            // An entry earlier in the search path hides one of the same id further on.
            if (seenIDs.contains(id))
                continue;
            // Marked before the entry is read, so one that is unreadable or names no class still
            // hides its namesakes further on.
            seenIDs.insert(id);
            visit(id, path);
        }
    }
}

namespace {

std::optional<QString> startupWMClass(QString const& path)
{
    auto group = readDesktopEntryGroup(path);
    if (!group)
        return std::nullopt;
    auto it = group->constFind(QStringLiteral("StartupWMClass"));
    if (it == group->constEnd())
        return std::nullopt;
    return *it;
}

QString withoutDesktopSuffix(QString name)
{
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name;
}

}

DesktopEntryIndex DesktopEntryIndex::fromEnvironment()
{
    return fromFolders(QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("applications"),
        QStandardPaths::LocateDirectory));
}

DesktopEntryIndex DesktopEntryIndex::fromFolders(QStringList const& applicationFolders)
{
    DesktopEntryIndex index;
    forEachDesktopEntry(applicationFolders, [&](QString const& id, QString const& path) {
        // When several entries claim one class, the first visited keeps it; an empty class is not
        // recorded, as it would identify nothing.
        if (auto wmClass = startupWMClass(path); wmClass && !wmClass->isEmpty() && !index.entries.contains(*wmClass))
            index.entries.insert(*wmClass, id);
    });
    return index;
}

std::optional<QString> DesktopEntryIndex::idForWindowClass(QString const& windowClass) const
{
    if (windowClass.isEmpty())
        return std::nullopt;
    if (auto it = entries.find(windowClass); it != entries.end())
        return *it;
    return std::nullopt;
}

std::optional<QString> resolveApplicationIdentifier(WindowIdentity const& window, DesktopEntryIndex const& index)
{
    if (!window.gtkApplicationId.isEmpty())
        return window.gtkApplicationId;
    // The suffix is optional in the window's value; removing it gives the same form as the ids in
    // the index.
    if (!window.kdeDesktopFile.isEmpty())
        return withoutDesktopSuffix(window.kdeDesktopFile);
    // The class is tried before the instance, and both before the bare class, so an installed
    // entry's id is preferred to a raw name.
    if (auto id = index.idForWindowClass(window.wmClassClass))
        return id;
    if (auto id = index.idForWindowClass(window.wmClassInstance))
        return id;
    if (!window.wmClassClass.isEmpty())
        return window.wmClassClass;
    return std::nullopt;
}
