#include "support/ChildEntries.h"

#include <QDir>
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Tests never see the user's own folders: every XDG location points into one temporary
// folder, removed when the run ends.
static void useTemporaryXdgFolders(QTemporaryDir const& root)
{
    for (auto name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
        auto path = root.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
        qputenv(name, QFile::encodeName(path));
    }
}

// Images, fonts, text documents and widgets need an application object; tests run it offscreen.
// A child a test started runs its entry instead of the tests.
int main(int argc, char** argv)
{
    // A child may be killed, which leaves its folders behind: they go inside the run's own,
    // which the run removes whole.
    constexpr char const* runFolder = "ORLUNE_TEST_RUN_FOLDER";
    auto const parent = qEnvironmentVariable(runFolder);
    bool const isChild = !parent.isEmpty() && QDir(parent).exists();
    QTemporaryDir xdgRoot(isChild ? parent + QStringLiteral("/child-XXXXXX") : QDir::tempPath() + QStringLiteral("/orlune-tests-XXXXXX"));
    if (!isChild && xdgRoot.isValid())
        qputenv(runFolder, QFile::encodeName(xdgRoot.path()));
    if (xdgRoot.isValid())
        useTemporaryXdgFolders(xdgRoot);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (auto child = ChildEntries::shared().requested())
        return child();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
