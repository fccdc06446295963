#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

// One running application as the desktop shows it: on X11 the application behind a
// top-level window.
struct RunningApplication {
    // The application's identifier (its desktop-file id where known); absent when the
    // window names none.
    std::optional<QString> bundleIdentifier;
    // Absent when the window does not tell its process.
    std::optional<std::int64_t> processIdentifier;
    QString localizedName;
    // The platform's handle of the window that stands for the application.
    std::uint64_t handle = 0;

    bool operator==(RunningApplication const&) const = default;
};

// The desktop's applications and which one is in front. This program's own windows are
// not the desktop's to hide: the application object hides them.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // Brings the application to the front; false when it is gone or the focus did not
    // arrive.
    virtual bool activate(RunningApplication const& application) = 0;
    virtual bool isTerminated(RunningApplication const& application) = 0;

    // Hands the link to the desktop's default application for it, never through a shell;
    // false when nothing took it.
    virtual bool openURL(QUrl const& url) = 0;
    // Shows the file selected in the file manager without opening it.
    virtual bool revealInFileManager(QString const& path) = 0;
};
