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

#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

std::string bytes(QString const& path) { return QFile::encodeName(path).toStdString(); }

QString canonicalOrClean(QString const& path)
{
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

}

ApplicationsMover::Environment ApplicationsMover::Environment::current()
{
    Environment environment;
    environment.appImage = qEnvironmentVariable("APPIMAGE");
    environment.appDir = qEnvironmentVariable("APPDIR");
    environment.executablePath = QCoreApplication::applicationFilePath();
    environment.homeFolder = QDir::homePath();
    environment.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    environment.processIdentifier = QCoreApplication::applicationPid();
    return environment;
}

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

void ApplicationsMover::offerMoveIfNeeded(ApplicationsInstallConfiguration const& configuration)
{
    if (m_hasOffered || !runningBundlePath())
        return;
    if (isRunningFromDestination(configuration)) {
        cleanUpAfterMove(configuration);
        return;
    }
    if (m_platform.defaults.boolForKey(ApplicationsInstallPrompt::skipPromptKey(configuration.bundleIdentifier)))
        return;
    m_hasOffered = true;
    m_platform.scheduler.post([this, alive = std::weak_ptr<bool>(m_alive), configuration] {
        if (alive.lock())
            m_prompt.show(configuration);
    });
}

std::optional<QString> ApplicationsMover::runningBundlePath() const
{
    auto const& appImage = m_environment.appImage;
    if (appImage.isEmpty() || QDir::isRelativePath(appImage))
        return std::nullopt;
    // The runtime's variables reach every program it starts, and theirs: only a program
    // inside the AppImage's own mount runs from that AppImage.
    if (!isInside(m_environment.executablePath, m_environment.appDir))
        return std::nullopt;
    return QDir::cleanPath(appImage);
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
    auto pending = pendingTrashPath(configuration.bundleIdentifier);
    if (!pending)
        return;
    m_platform.defaults.removeObject(pendingTrashKey(configuration.bundleIdentifier));
    auto running = runningBundlePath();
    if (running && samePlace(*pending, *running))
        return;
    try {
        // Only ever an AppImage was recorded; anything else there now is not ours to trash.
        if (m_platform.fileSystem.linkAttributes(bytes(*pending)).type != FileType::regular)
            return;
        DesktopTrash(m_platform.fileSystem, bytes(m_environment.dataHome)).trashItem(bytes(*pending));
    } catch (FileSystemError const&) {
    }
}

void ApplicationsMover::ensureApplicationsFolder(std::string const& folder)
{
    try {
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
void ApplicationsMover::copyBundle(std::string const& source, std::string const& destination)
{
    auto& fileSystem = m_platform.fileSystem;
    auto input = fileSystem.openForReading(source);
    if (input->attributes().type != FileType::regular)
        throw FileSystemError(EINVAL, "copy", source);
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
        output->sync();
        output->close();
        fileSystem.renameNoReplace(temporary, destination);
    } catch (...) {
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
        auto source = runningBundlePath();
        if (!source)
            throw FileSystemError(ENOENT, "find the running AppImage", bytes(m_environment.appImage));
        auto folder = bytes(QFileInfo(destination).absolutePath());
        ensureApplicationsFolder(folder);
        bool destinationExists = true;
        try {
            m_platform.fileSystem.linkAttributes(bytes(destination));
        } catch (FileSystemError const& error) {
            if (error.error() != ENOENT)
                throw;
            destinationExists = false;
        }
        if (destinationExists)
            DesktopTrash(m_platform.fileSystem, bytes(m_environment.dataHome)).trashItem(bytes(destination));
        copyBundle(bytes(*source), bytes(destination));
        removeQuarantine(destination);
        m_platform.defaults.setObject(*source, pendingTrashKey(configuration.bundleIdentifier));
    } catch (FileSystemError const& error) {
        printLine(configuration.displayName + QStringLiteral(": could not copy to Applications — ") + QString::fromLocal8Bit(error.what()));
        return false;
    }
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
