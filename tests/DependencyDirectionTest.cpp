#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString const sourceRoot = QStringLiteral(ORLUNE_SOURCE_DIR "/src");

// The headers a file includes, each as the path it names inside the source tree: rooted at
// src/ or, when one exists there, beside the file.
QStringList includedPaths(QString const& file)
{
    static QRegularExpression const include(QStringLiteral(R"(^\s*#\s*include\s*["<]([^">]+)[">])"),
        QRegularExpression::MultilineOption);
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    auto const text = QString::fromUtf8(source.readAll());
    QStringList paths;
    for (auto const& match : include.globalMatch(text)) {
        auto const named = match.captured(1);
        auto const beside = QDir::cleanPath(QFileInfo(file).absolutePath() + u'/' + named);
        paths << (QFileInfo::exists(beside) ? beside : QDir::cleanPath(sourceRoot + u'/' + named));
    }
    return paths;
}

// The files of a folder under src/ that include a header of the shell (src/app).
QStringList shellIncludesIn(QString const& folder)
{
    auto const shell = sourceRoot + QStringLiteral("/app/");
    QStringList found;
    QDirIterator files(sourceRoot + u'/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        auto const file = files.next();
        for (auto const& path : includedPaths(file)) {
            if (path.startsWith(shell))
                found << QDir(sourceRoot).relativeFilePath(file) + QStringLiteral(" includes ")
                        + QDir(sourceRoot).relativeFilePath(path);
        }
    }
    return found;
}

}

// The shell sits on top: it builds and wires every other subsystem, and none of them reaches
// up into it.
TEST(DependencyDirection, NoSubsystemBelowTheShellIncludesItsHeaders)
{
    ASSERT_TRUE(QFileInfo(sourceRoot + QStringLiteral("/app/AppDelegate.h")).isFile()) << "the sources are not where the build says";
    for (auto const* folder : {"model", "store", "tools", "palettes", "browsers", "preferences", "platform"}) {
        ASSERT_TRUE(QFileInfo(sourceRoot + u'/' + QLatin1String(folder)).isDir()) << folder;
        auto const found = shellIncludesIn(QLatin1String(folder));
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    }
}
