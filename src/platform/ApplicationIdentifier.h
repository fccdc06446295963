#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The desktop-file id of an entry: its path below applications/, '/' as '-', no suffix.
QString desktopFileID(QString const& applicationFolder, QString const& entryPath);

// The keys of an entry's [Desktop Entry] group, the first of each kept; nothing when the file
// cannot be read or is implausibly large.
std::optional<QHash<QString, QString>> readDesktopEntryGroup(QString const& path);

// Each entry of the folders that the search path lets stand: an id met again further on
// belongs to the earlier entry and is passed over.
void forEachDesktopEntry(QStringList const& applicationFolders,
    std::function<void(QString const& id, QString const& path)> const& visit);

// What a window says about the application behind it.
struct WindowIdentity {
    QString gtkApplicationId;
    QString kdeDesktopFile;
    QString wmClassInstance;
    QString wmClassClass;
};

// The installed desktop entries that name the window class their application uses.
class DesktopEntryIndex {
public:
    // Reads applications/ under $XDG_DATA_HOME and each of $XDG_DATA_DIRS, first one wins.
    static DesktopEntryIndex fromEnvironment();
    static DesktopEntryIndex fromFolders(QStringList const& applicationFolders);

    // The desktop-file id whose StartupWMClass is this class.
    std::optional<QString> idForWindowClass(QString const& windowClass) const;

    QHash<QString, QString> entries;
};

// The one answer to "which application is this": its desktop-file id where the window
// tells it or a desktop entry claims its class, else its window class. Nothing when the
// window names nothing at all.
std::optional<QString> resolveApplicationIdentifier(WindowIdentity const& window, DesktopEntryIndex const& index);
