#pragma once

#include "preferences/InstalledApp.h"

#include <QStringList>

#include <vector>

// The applications the desktop entries list, as the exclusion list shows them.
class DesktopEntryScanner {
public:
    // applications/ under $XDG_DATA_HOME, then under each of $XDG_DATA_DIRS.
    static QStringList standardFolders();

    // Entries in subfolders count; an id met again further down the search path is the
    // earlier one's, and an earlier hidden entry hides it. Hidden, NoDisplay and
    // non-application entries are left out. Sorted by name, ignoring case.
    static std::vector<InstalledApp> scan(QStringList const& applicationFolders, QString const& localeName);
};
