#pragma once

#include <QString>

// An installed application the exclusion list offers; identified by its id alone.
struct InstalledApp {
    // The identifier the recorder resolves a window to (the desktop-file id).
    QString id;
    QString name;
    // A theme icon name or an absolute file; may be empty or fail to load.
    QString icon;

    bool operator==(InstalledApp const& other) const { return id == other.id; }
};
