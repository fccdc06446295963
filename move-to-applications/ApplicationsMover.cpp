/*
 * Offers to move a running AppImage into ~/Applications, does the move, and tidies up on the next
 * start. offerMoveIfNeeded is the entry: it proves which file is running, then either cleans up,
 * when that file is already at the destination, or posts the prompt, whose answer comes back as
 * moveAndRelaunch. That copies the file, records the old path and its identity in the settings,
 * and starts the new copy, which finds those two keys and trashes the old file.
 */
#include "move-to-applications/ApplicationsMover.h"

#include "move-to-applications/DesktopTrash.h"
#include "move-to-applications/ExtendedAttributes.h"
#include "platform/FileSystem.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

std::string bytes(QString const& path) { return QFile::encodeName(path).toStdString(); }

QString canonicalOrClean(QString const& path)
{
    // Qt returns an empty canonical path for a file that does not exist, such as a destination not
    // yet copied; the cleaned spelling is used then.
    auto canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The same place, spelled alike or reached through links (a home folder behind a link, say).
bool samePlace(QString const& a, QString const& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b) || canonicalOrClean(a) == canonicalOrClean(b);
}

bool isInside(QString const& path, QString const& folder)
{
    auto parent = canonicalOrClean(folder);
    // The added slash keeps a sibling out: "/tmp/.mount_ab/run" begins with "/tmp/.mount_a" but is
    // not inside it.
    return !folder.isEmpty() && canonicalOrClean(path).startsWith(parent + QLatin1Char('/'));
}

void printLine(QString const& line)
{
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

// The marks a browser leaves on a download.
constexpr std::array downloadMarks {"user.xdg.origin.url", "user.xdg.referrer.url"};

constexpr std::size_t copyChunk = 1 << 20;

// A type-2 AppImage carries 'A', 'I', 2 in the ELF header's padding, bytes 8 to 10.
constexpr char appImageMark[] = {'A', 'I', 2};
constexpr std::size_t appImageMarkOffset = 8;

bool carriesAppImageMark(ReadableFile& file)
{
    char head[appImageMarkOffset + sizeof appImageMark];
    std::size_t have = 0;
    // A read may return fewer bytes than asked, so it goes on until all 8 + 3 = 11 are there; an
    // end before that means the file is too short to carry the mark.
    while (have < sizeof head) {
        auto count = file.read(head + have, sizeof head - have);
        if (count == 0)
            return false;
        have += count;
    }
    return std::equal(std::begin(appImageMark), std::end(appImageMark), head + appImageMarkOffset);
}

// Mount points escape a space, a tab, a line break and a backslash as three octal digits.
QString unescapedMountPoint(QByteArray const& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" is octal for 32, a space: i moves on by 3 here and by 1 in the loop, past all
        // four characters. A backslash without three octal digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            auto value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

// Written by moveAndRelaunch and looked up by isPendingCopy in a later process, so a renamed key
// makes an identity already stored fail to match, and the old copy stays.
QString const identityDevice = QStringLiteral("device");
QString const identityInode = QStringLiteral("inode");
QString const identitySize = QStringLiteral("size");

}

ApplicationsMover::Environment ApplicationsMover::Environment::current()
{
    Environment environment;
    environment.appImage = qEnvironmentVariable("APPIMAGE");
    environment.appDir = qEnvironmentVariable("APPDIR");
    environment.executablePath = QCoreApplication::applicationFilePath();
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::ReadOnly))
        environment.mountTable = mounts.readAll();
    environment.userId = ::geteuid();
    environment.homeFolder = QDir::homePath();
    environment.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    environment.processIdentifier = QCoreApplication::applicationPid();
    return environment;
}

// m_prompt is built from m_platform, not from the moved-from argument, so m_platform must be
// declared before it. Its callback holds this, which ties the prompt to the mover's address.
ApplicationsMover::ApplicationsMover(Platform platform, Environment environment)
    : m_platform(std::move(platform))
    , m_environment(std::move(environment))
    , m_prompt({m_platform.alerts, m_platform.defaults, m_platform.activateIgnoringOtherApps,
          [this](ApplicationsInstallConfiguration const& configuration) { return moveAndRelaunch(configuration); }})
{
}

ApplicationsMover::~ApplicationsMover() { *m_alive = false; }

QString ApplicationsMover::pendingTrashKey(QString const& bundleIdentifier)
{
    return QStringLiteral("moveNewAppToAppFolder.pendingTrashCopyPath.") + bundleIdentifier;
}

QString ApplicationsMover::pendingTrashIdentityKey(QString const& bundleIdentifier)
{
    return QStringLiteral("moveNewAppToAppFolder.pendingTrashCopyIdentity.") + bundleIdentifier;
}

// Each line: ID, parent ID, device, root, mount point, options, optional fields, "-",
// file-system type, source, super options. A later mount at the same point hides earlier ones.
bool ApplicationsMover::isFuseMount(QByteArray const& mountTable, QString const& folder)
{
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return false;
    auto const wanted = QDir::cleanPath(folder);
    std::optional<bool> fuse;
    for (auto const& line : mountTable.split('\n')) {
        auto fields = line.split(' ');
        auto separator = fields.indexOf("-");
        // In "36 35 0:40 / /tmp/.mount_x ro - fuse.x x ro" the separator is field 6 and the type
        // field 7. Lines without a separator, or too short to hold a mount point before it and a
        // type after it, are skipped.
        if (separator < 5 || separator + 1 >= fields.size())
            continue;
        // Assigned again for each match, so the last line for the folder decides. The dot is part
        // of the test: plain "fuse" and "fuseblk" do not count.
        if (QDir::cleanPath(unescapedMountPoint(fields[4])) == wanted)
            fuse = fields[separator + 1].startsWith("fuse.");
    }
    return fuse.value_or(false);
}

void ApplicationsMover::offerMoveIfNeeded(ApplicationsInstallConfiguration const& configuration)
{
    if (m_hasOffered || !runningBundlePath())
        return;
    // Comes before the check box's answer is read, so that "Don't ask again" does not keep a
    // finished move from being tidied up.
    if (isRunningFromDestination(configuration)) {
        cleanUpAfterMove(configuration);
        return;
    }
    if (m_platform.defaults.boolForKey(ApplicationsInstallPrompt::skipPromptKey(configuration.bundleIdentifier)))
        return;
    // Set before posting, so a second call while the prompt still waits in the scheduler queues no
    // other.
    m_hasOffered = true;
    m_platform.scheduler.post([this, alive = std::weak_ptr<bool>(m_alive), configuration, file = *runningBundlePath()] {
        if (alive.lock())
            m_prompt.show(configuration, file);
    });
}

std::optional<QString> ApplicationsMover::runningBundlePath() const
{
    auto image = runningImage();
    return image ? std::optional(image->path) : std::nullopt;
}

std::optional<ApplicationsMover::RunningImage> ApplicationsMover::runningImage() const
{
    auto const& appImage = m_environment.appImage;
    if (appImage.isEmpty() || QDir::isRelativePath(appImage))
        return std::nullopt;
    // The runtime's variables reach every program it starts, and theirs: only a program
    // inside the AppImage's own mount runs from that AppImage.
    if (!isFuseMount(m_environment.mountTable, m_environment.appDir) || !isInside(m_environment.executablePath, m_environment.appDir))
        return std::nullopt;
    auto path = QDir::cleanPath(appImage);
    try {
        // Opened without following a link and without waiting on a pipe.
        auto file = m_platform.fileSystem.openForReading(bytes(path));
        auto const attributes = file->attributes();
        if (attributes.type != FileType::regular || attributes.owner != m_environment.userId || !carriesAppImageMark(*file))
            return std::nullopt;
        return RunningImage {path, attributes};
    } catch (FileSystemError const&) {
        return std::nullopt;
    }
}

bool ApplicationsMover::isRunningFromDestination(ApplicationsInstallConfiguration const& configuration) const
{
    auto running = runningBundlePath();
    return running && samePlace(*running, configuration.destinationPath(m_environment.homeFolder));
}

std::optional<QString> ApplicationsMover::pendingTrashPath(QString const& bundleIdentifier) const
{
    auto path = m_platform.defaults.stringForKey(pendingTrashKey(bundleIdentifier));
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

void ApplicationsMover::cleanUpAfterMove(ApplicationsInstallConfiguration const& configuration)
{
    auto const& identifier = configuration.bundleIdentifier;
    auto pending = pendingTrashPath(identifier);
    // Must be judged before the next line removes the identity it compares with.
    bool ours = pending && isPendingCopy(*pending, identifier);
    m_platform.defaults.removeObject(pendingTrashIdentityKey(identifier));
    if (!pending)
        return;
    // Both keys go before anything is trashed, so the old copy gets one attempt: a failure below
    // is swallowed and not tried again on a later start.
    m_platform.defaults.removeObject(pendingTrashKey(identifier));
    auto running = runningBundlePath();
    if (!ours || (running && samePlace(*pending, *running)))
        return;
    try {
        DesktopTrash(m_platform.fileSystem, bytes(m_environment.dataHome)).trashItem(bytes(*pending));
    } catch (FileSystemError const&) {
    }
}

// The settings may have been edited since the move: only the very file that was moved
// away from (same device, inode and size as recorded then) is trashed.
bool ApplicationsMover::isPendingCopy(QString const& path, QString const& bundleIdentifier) const
{
    auto recorded = m_platform.defaults.dictionaryForKey(pendingTrashIdentityKey(bundleIdentifier));
    if (!recorded)
        return false;
    try {
        auto now = m_platform.fileSystem.linkAttributes(bytes(path));
        // A missing key reads as 0 with its flag false. Without the flags a missing size would
        // pass for that of an empty file.
        bool ok[3] = {};
        bool same = now.type == FileType::regular && recorded->value(identityDevice).toULongLong(&ok[0]) == now.device
            && recorded->value(identityInode).toULongLong(&ok[1]) == now.inode
            && recorded->value(identitySize).toLongLong(&ok[2]) == now.size;
        return same && ok[0] && ok[1] && ok[2];
    } catch (FileSystemError const&) {
        return false;
    }
}

void ApplicationsMover::ensureApplicationsFolder(std::string const& folder)
{
    try {
        // Creating first and then sorting out EEXIST leaves no gap between a check and the
        // creation. isDir follows links, so an ~/Applications that links to a folder is accepted,
        // while a plain file there becomes ENOTDIR.
        m_platform.fileSystem.makeDirectory(folder, 0755);
    } catch (FileSystemError const& error) {
        if (error.error() != EEXIST)
            throw;
        if (!QFileInfo(QFile::decodeName(folder.c_str())).isDir())
            throw FileSystemError(ENOTDIR, "mkdir", folder);
    }
}

// Written under a hidden name and put in place whole, so the destination never holds a
// half copy; a failure removes what was written.
void ApplicationsMover::copyBundle(RunningImage const& image, std::string const& destination)
{
    auto& fileSystem = m_platform.fileSystem;
    auto const source = bytes(image.path);
    auto input = fileSystem.openForReading(source);
    // The very file that was proved, not one put in its place since.
    auto const& opened = input->attributes();
    if (opened.type != FileType::regular || opened.device != image.attributes.device || opened.inode != image.attributes.inode)
        throw FileSystemError(EINVAL, "copy", source);
    // For "/home/u/Applications/Orlune.AppImage" the temporary is
    // "/home/u/Applications/.Orlune.AppImage.moving-" and a UUID. It lies in the same folder
    // because a rename cannot cross file systems, and the UUID keeps two runs apart.
    auto slash = destination.find_last_of('/');
    auto folder = destination.substr(0, slash);
    auto temporary = folder + "/." + destination.substr(slash + 1) + ".moving-"
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto output = fileSystem.createFile(temporary, 0755);
    try {
        std::vector<char> buffer(copyChunk);
        while (auto count = input->read(buffer.data(), buffer.size()))
            output->write(buffer.data(), count);
        ExtendedAttributes::copyUserAttributes(source, temporary);
        // The data is flushed before the rename, so that after a power cut the final name does not
        // stand for a file whose content never reached the disk.
        output->sync();
        output->close();
        fileSystem.renameNoReplace(temporary, destination);
    } catch (...) {
        // The output is let go before its file is removed, and a failed removal is swallowed so
        // that the caller gets the error that stopped the copy.
        output.reset();
        try {
            fileSystem.removeFile(temporary);
        } catch (FileSystemError const&) {
        }
        throw;
    }
    try {
        fileSystem.syncDirectory(folder);
    } catch (FileSystemError const&) {
        // In place already; only its durability across a power cut is in doubt.
    }
}

bool ApplicationsMover::moveAndRelaunch(ApplicationsInstallConfiguration const& configuration)
{
    auto destination = configuration.destinationPath(m_environment.homeFolder);
    try {
        auto source = runningImage();
        if (!source)
            throw FileSystemError(ENOENT, "find the running AppImage", bytes(m_environment.appImage));
        auto folder = bytes(QFileInfo(destination).absolutePath());
        ensureApplicationsFolder(folder);
        bool destinationExists = true;
        try {
            m_platform.fileSystem.linkAttributes(bytes(destination));
        } catch (FileSystemError const& error) {
            // Only ENOENT means the place is free. Another error ends the move here, with nothing
            // trashed yet.
            if (error.error() != ENOENT)
                throw;
            destinationExists = false;
        }
        // The rename in copyBundle does not replace, so an older copy has to leave the destination
        // first.
        if (destinationExists)
            DesktopTrash(m_platform.fileSystem, bytes(m_environment.dataHome)).trashItem(bytes(destination));
        copyBundle(*source, bytes(destination));
        // Done after the copy, which brings the user attributes along, these marks among them.
        removeQuarantine(destination);
        auto const& moved = source->attributes;
        // Recorded only once the copy is in place: a move that failed earlier gives the next start
        // nothing new to trash.
        m_platform.defaults.setObject(source->path, pendingTrashKey(configuration.bundleIdentifier));
        m_platform.defaults.setObject(QVariantMap {{identityDevice, QVariant::fromValue<qulonglong>(moved.device)},
                                          {identityInode, QVariant::fromValue<qulonglong>(moved.inode)},
                                          {identitySize, QVariant::fromValue<qlonglong>(moved.size)}},
            pendingTrashIdentityKey(configuration.bundleIdentifier));
    } catch (FileSystemError const& error) {
        printLine(configuration.displayName + QStringLiteral(": could not copy to Applications — ") + QString::fromLocal8Bit(error.what()));
        return false;
    }
    // From here on the move has succeeded. The callback runs first, then the relaunch is arranged,
    // and terminate comes last because this process must still be running to arrange it.
    if (configuration.onWillRelaunchFromApplications)
        configuration.onWillRelaunchFromApplications();
    relaunch(destination);
    if (m_platform.terminate)
        m_platform.terminate();
    return true;
}

void ApplicationsMover::removeQuarantine(QString const& destination)
{
    for (auto const* mark : downloadMarks)
        ExtendedAttributes::remove(bytes(destination), mark);
}

void ApplicationsMover::relaunch(QString const& destination)
{
    if (m_platform.relaunchAfterExit)
        m_platform.relaunchAfterExit(m_environment.processIdentifier, destination, {});
}
