#include "tools/TemporaryTextFiles.h"

#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

TemporaryTextFiles::TemporaryTextFiles(Workspace& workspace, QString runtimeFolder, Clock now)
    : m_workspace(workspace)
    , m_runtimeFolder(std::move(runtimeFolder))
    , m_now(std::move(now))
{
}

TemporaryTextFiles::~TemporaryTextFiles()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QString TemporaryTextFiles::standardRuntimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool TemporaryTextFiles::makeFolder()
{
    if (!m_folder.isEmpty() && QFileInfo(m_folder).isDir())
        return true;
    if (m_runtimeFolder.isEmpty())
        return false;
    // mkdtemp makes the folder 0700 with a name no one else can have taken.
    auto pattern = QFile::encodeName(QDir(m_runtimeFolder).filePath(QStringLiteral("orlune-texts-XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        return false;
    m_folder = QFile::decodeName(pattern);
    return true;
}

QString TemporaryTextFiles::writeFile(QByteArray const& bytes)
{
    auto const stem = QStringLiteral("clip-") + QString::number(m_now().toSecsSinceEpoch());
    for (int attempt = 1; attempt < 100; ++attempt) {
        auto const name = attempt == 1 ? stem + QStringLiteral(".txt") : stem + u'-' + QString::number(attempt) + QStringLiteral(".txt");
        auto const path = QDir(m_folder).filePath(name);
        int const fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        qsizetype written = 0;
        while (written < bytes.size()) {
            auto const n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += n;
        }
        bool const complete = written == bytes.size();
        if (::close(fd) != 0 || !complete) {
            ::unlink(QFile::encodeName(path).constData());
            return {};
        }
        return path;
    }
    return {};
}

bool TemporaryTextFiles::openInEditor(QString const& text)
{
    if (!makeFolder())
        return false;
    auto const path = writeFile(text.toUtf8());
    return !path.isEmpty() && m_workspace.openURL(QUrl::fromLocalFile(path));
}
