/*
 * Hands a clip's text to an outside editor by way of a file. open picks the text, writeFile checks
 * the folder and writes, and the path then goes to the m_openFile callback. Written paths collect
 * in m_files, the list the destructor works from.
 */
#include "browsers/ClipEditorLauncher.h"

#include "model/ClipboardItem.h"
#include "platform/PrivateFile.h"
#include "platform/PrivateFolder.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ClipEditorLauncher::ClipEditorLauncher(QString folder, std::function<bool(QString const&)> openFile)
    : m_folder(std::move(folder))
    , m_openFile(std::move(openFile))
{
}

ClipEditorLauncher::~ClipEditorLauncher()
{
    // With nothing written the folder is left alone. rmdir removes only an empty folder, so it
    // stays if other files are in it.
    if (m_files.isEmpty())
        return;
    for (auto const& file : m_files)
        ::unlink(QFile::encodeName(file).constData());
    ::rmdir(QFile::encodeName(m_folder).constData());
}

QString ClipEditorLauncher::standardFolder(QString const& runtimeFolder)
{
    return pathInRuntimeFolder(runtimeFolder, QStringLiteral("orlune-clips"));
}

QString ClipEditorLauncher::editorText(ClipboardItem const& clip)
{
    return clip.plainText().value_or(clip.menuTitle);
}

bool ClipEditorLauncher::ensureFolder()
{
    if (m_folder.isEmpty())
        return false;
    auto path = QFile::encodeName(m_folder);
    // A folder that already exists is accepted here and judged by the checks below. Only the last
    // level is created, so the parent must exist.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // lstat looks at a link itself where stat would follow it. The mask 077 rejects permissions
    // for group or others: 0700 passes, 0750 fails.
    struct stat info {};
    // Someone else's folder, or a link planted in its place, is not used.
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

std::optional<QString> ClipEditorLauncher::writeFile(QString const& text)
{
    if (!ensureFolder())
        return std::nullopt;
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms gives 1.5.
    auto seconds = QString::number(QDateTime::currentMSecsSinceEpoch() / 1000.0, 'g', QLocale::FloatingPointShortest);
    auto path = writeNewPrivateTextFile(m_folder, QStringLiteral("clip-") + seconds, text.toUtf8());
    if (path)
        m_files << *path;
    return path;
}

ClipEditorLauncher::Opening ClipEditorLauncher::open(ClipboardItem const& clip)
{
    auto path = writeFile(editorText(clip));
    if (!path) {
        std::printf("❌ Cannot write the clip's text for the editor\n");
        std::fflush(stdout);
        return Opening::notWritten;
    }
    // A missing callback counts as notOpened, and the file stays listed for removal then too.
    return m_openFile && m_openFile(*path) ? Opening::opened : Opening::notOpened;
}
