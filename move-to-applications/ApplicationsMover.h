#pragma once

#include "move-to-applications/ApplicationsInstallConfiguration.h"
#include "move-to-applications/ApplicationsInstallPrompt.h"

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Alerts;
class Scheduler;
class UserDefaults;

// Offers, once per launch, to move the running AppImage into ~/Applications; on a yes it
// trashes an older copy there, copies itself in, relaunches the copy once this process has
// ended and quits. The next launch from there trashes the copy it came from, when that
// still is the very file it moved.
class ApplicationsMover {
public:
    struct Platform {
        UserDefaults& defaults;
        Alerts& alerts;
        Scheduler& scheduler;
        FileSystem& fileSystem;
        std::function<void()> activateIgnoringOtherApps;
        // The normal quit.
        std::function<void()> terminate;
        // Starts the program with the arguments once the process has ended; false when
        // that could not be arranged.
        std::function<bool(std::int64_t processIdentifier, QString const& program, QStringList const& arguments)> relaunchAfterExit;
    };

    // Where this process runs from, as it found it when it started.
    struct Environment {
        // $APPIMAGE and $APPDIR, set by the AppImage runtime for everything it starts.
        QString appImage;
        QString appDir;
        // This program's own file (/proc/self/exe).
        QString executablePath;
        // The process's mount table, in the form of /proc/self/mountinfo.
        QByteArray mountTable;
        // The user this process runs as.
        unsigned userId = 0;
        QString homeFolder;
        // Holds the desktop's trash.
        QString dataHome;
        std::int64_t processIdentifier = 0;

        static Environment current();
    };

    ApplicationsMover(Platform platform, Environment environment);
    ~ApplicationsMover();
    ApplicationsMover(ApplicationsMover const&) = delete;
    ApplicationsMover& operator=(ApplicationsMover const&) = delete;

    void offerMoveIfNeeded(ApplicationsInstallConfiguration const& configuration);
    bool hasOffered() const { return m_hasOffered; }

    // The AppImage this process runs from, as proved by runningImage; none for a build or a
    // package install, which are where they belong already.
    std::optional<QString> runningBundlePath() const;
    struct RunningImage {
        QString path;
        FileAttributes attributes;
    };
    // $APPIMAGE only when it names the running image: a regular file of this user's with
    // the type-2 AppImage mark, while $APPDIR is a FUSE mount that holds this program. The
    // mount table cannot name the image behind the mount, so this is as far as it proves.
    std::optional<RunningImage> runningImage() const;
    bool isRunningFromDestination(ApplicationsInstallConfiguration const& configuration) const;
    void cleanUpAfterMove(ApplicationsInstallConfiguration const& configuration);
    bool moveAndRelaunch(ApplicationsInstallConfiguration const& configuration);
    void removeQuarantine(QString const& destination);
    void relaunch(QString const& destination);
    std::optional<QString> pendingTrashPath(QString const& bundleIdentifier) const;
    static QString pendingTrashKey(QString const& bundleIdentifier);
    // Device, inode and size of the file moved away from, recorded beside its path.
    static QString pendingTrashIdentityKey(QString const& bundleIdentifier);
    // Whether the table lists the folder as the mount point of a FUSE file system.
    static bool isFuseMount(QByteArray const& mountTable, QString const& folder);

private:
    void ensureApplicationsFolder(std::string const& folder);
    void copyBundle(RunningImage const& source, std::string const& destination);
    bool isPendingCopy(QString const& path, QString const& bundleIdentifier) const;

    Platform m_platform;
    Environment m_environment;
    ApplicationsInstallPrompt m_prompt;
    bool m_hasOffered = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
