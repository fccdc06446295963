/*
 * Checks how a clip is written to a private file and handed to an editor. The launcher gets a
 * folder and a callback in place of the desktop; the callback records or counts the paths and
 * decides whether opening succeeds. The tests then look at the disk itself: contents, permissions,
 * and what remains once the launcher is destroyed. A folder that is a link or is open to others
 * must stop the work before anything is written.
 */
#include "browsers/ClipEditorLauncher.h"
#include "model/ClipboardItem.h"
#include "platform/Pasteboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// `lstat` describes a link itself instead of its target. The mask drops the file type, and since
// `info` starts zeroed, a missing path yields 0, which matches neither mode expected below.
mode_t permissions(QString const& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

TEST(ClipEditorLauncher, WritesPrivateFilesOpensThemAndRemovesThemWhenGone)
{
    QTemporaryDir runtime;
    auto folder = ClipEditorLauncher::standardFolder(runtime.path());
    QStringList opened;
    auto rich = ClipboardItem::create({{QStringLiteral("text/rtf"), "{\\rtf1 rich}"}}, QStringLiteral("title"), std::nullopt);
    auto plain = ClipboardItem::create({{PasteboardType::string, "plain text"}}, QStringLiteral("plain"), std::nullopt);
    auto image = ClipboardItem::create({{QStringLiteral("image/png"), "png"}}, QStringLiteral("picture title"), std::nullopt);
    {
        // Lives in an inner block so that its destructor has removed the files and the folder
        // before the last two checks.
        ClipEditorLauncher launcher(folder, [&](QString const& path) {
            opened << path;
            return true;
        });
        using Opening = ClipEditorLauncher::Opening;
        EXPECT_EQ(launcher.open(*plain), Opening::opened);
        EXPECT_EQ(launcher.open(*plain), Opening::opened) << "two quick opens get two files";
        EXPECT_EQ(launcher.open(*image), Opening::opened);
        ASSERT_EQ(opened.size(), 3);
        EXPECT_NE(opened[0], opened[1]);
        EXPECT_EQ(permissions(folder), 0700u);
        for (auto const& path : opened) {
            EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("clip-"))) << path.toStdString();
            EXPECT_TRUE(path.endsWith(QStringLiteral(".txt")));
            EXPECT_EQ(permissions(path), 0600u);
        }
        QFile first(opened[0]);
        ASSERT_TRUE(first.open(QIODevice::ReadOnly));
        EXPECT_EQ(first.readAll(), QByteArray("plain text"));
        QFile third(opened[2]);
        ASSERT_TRUE(third.open(QIODevice::ReadOnly));
        EXPECT_EQ(third.readAll(), QByteArray("picture title")) << "without text, the title";
        // Asks for the text alone and writes no file: the RTF markup is gone and only its words
        // remain.
        EXPECT_EQ(ClipEditorLauncher::editorText(*rich), QStringLiteral("rich"));
    }
    EXPECT_FALSE(QFileInfo::exists(opened[0]));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// When the callback returns false the result is `notOpened`, yet the file stays, and
// `writtenFiles()` tells where it is.
TEST(ClipEditorLauncher, ADesktopThatDoesNotOpenTheFileLeavesItWritten)
{
    QTemporaryDir runtime;
    auto plain = ClipboardItem::create({{PasteboardType::string, "kept"}}, QStringLiteral("kept"), std::nullopt);
    ClipEditorLauncher launcher(ClipEditorLauncher::standardFolder(runtime.path()), [](QString const&) { return false; });
    EXPECT_EQ(launcher.open(*plain), ClipEditorLauncher::Opening::notOpened);
    ASSERT_EQ(launcher.writtenFiles().size(), 1);
    QFile written(launcher.writtenFiles()[0]);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("kept"));
}

TEST(ClipEditorLauncher, RefusesAFolderItDoesNotOwnAlone)
{
    QTemporaryDir runtime;
    auto plain = ClipboardItem::create({{PasteboardType::string, "secret"}}, QStringLiteral("secret"), std::nullopt);
    int opened = 0;
    // The comma expression counts the call and then returns true, so a wrongly accepted folder
    // would show both in the count and as `opened`.
    auto open = [&](QString const&) { return ++opened, true; };

    auto linked = ClipEditorLauncher::standardFolder(runtime.path());
    QDir().mkpath(runtime.filePath(QStringLiteral("elsewhere")));
    // The link takes the very path the launcher would use and leads to a real directory, so a
    // check that followed links would find nothing odd.
    ASSERT_TRUE(QFile::link(runtime.filePath(QStringLiteral("elsewhere")), linked));
    using Opening = ClipEditorLauncher::Opening;
    EXPECT_EQ(ClipEditorLauncher(linked, open).open(*plain), Opening::notWritten) << "a link planted in its place";

    // The mode is set with `chmod` afterwards, because the umask can take bits away when a
    // directory is created.
    auto open777 = runtime.filePath(QStringLiteral("shared"));
    QDir().mkpath(open777);
    ::chmod(QFile::encodeName(open777).constData(), 0777);
    EXPECT_EQ(ClipEditorLauncher(open777, open).open(*plain), Opening::notWritten) << "a folder others can read";
    EXPECT_EQ(opened, 0);
    // Nothing may have been written through the link either.
    EXPECT_TRUE(QDir(runtime.filePath(QStringLiteral("elsewhere"))).isEmpty());
}

}
