/*
 * Writes a text to a file in a folder of its own and asks the workspace to open it. The folder is
 * made on demand by openInEditor, reused for later texts and removed by the destructor.
 */
#include "tools/TemporaryTextFiles.h"

#include "platform/PrivateFile.h"
#include "platform/PrivateFolder.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>

#include <stdlib.h>

TemporaryTextFiles::TemporaryTextFiles(Workspace& workspace, QString runtimeFolder, Clock now)
    : m_workspace(workspace)
    , m_runtimeFolder(std::move(runtimeFolder))
    , m_now(std::move(now))
{
}

TemporaryTextFiles::~TemporaryTextFiles()
{
    // An empty path would make QDir mean the working directory, which would then be removed.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QString TemporaryTextFiles::standardRuntimeFolder()
{
    // The leading colons select the free function; without them the method would call itself
    // without end.
    return ::standardRuntimeFolder();
}

bool TemporaryTextFiles::makeFolder()
{
    // Checks the disk too, so a folder removed in the meantime is made anew.
    if (!m_folder.isEmpty() && QFileInfo(m_folder).isDir())
        return true;
    auto folder = pathInRuntimeFolder(m_runtimeFolder, QStringLiteral("orlune-texts-XXXXXX"));
    if (folder.isEmpty())
        return false;
    // mkdtemp makes the folder 0700 with a name no one else can have taken.
    auto pattern = QFile::encodeName(folder);
    if (!::mkdtemp(pattern.data()))
        return false;
    // mkdtemp has replaced the X's in the buffer, so the real name must be read back from it.
    m_folder = QFile::decodeName(pattern);
    return true;
}

QString TemporaryTextFiles::writeFile(QByteArray const& bytes)
{
    return writeNewPrivateTextFile(m_folder, QStringLiteral("clip-") + QString::number(m_now().toSecsSinceEpoch()), bytes).value_or(QString());
}

bool TemporaryTextFiles::openInEditor(QString const& text)
{
    if (!makeFolder())
        return false;
    auto const path = writeFile(text.toUtf8());
    // An empty path is how writeFile reports failure.
    return !path.isEmpty() && m_workspace.openURL(QUrl::fromLocalFile(path));
}
