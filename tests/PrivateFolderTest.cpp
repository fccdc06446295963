/*
 * Checks on real temporary folders how the folder for session files is chosen and what happens
 * when there is none. runtimeFolder returns the platform's location if it is absolute and not the
 * root; otherwise it makes or reuses one folder named after the effective user id, and gives an
 * empty path with an error if that cannot be used. The path then goes to the instance lock, the
 * clip editor launcher and the temporary text files, which must write nothing when it is empty.
 * tightenOwnFolder is tested apart from this, on folders that already exist.
 */
#include "app/OtherInstanceLock.h"
#include "browsers/ClipEditorLauncher.h"
#include "model/ClipboardItem.h"
#include "platform/Pasteboard.h"
#include "platform/PrivateFolder.h"
#include "support/InMemoryWorkspace.h"
#include "tools/TemporaryTextFiles.h"

#include "StoreTestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat reports a link itself and not its target. The mask 07777 keeps the sticky and set-id bits
// beside the permissions. A path that cannot be examined gives 0, which matches none of the modes
// expected here.
unsigned modeOf(QString const& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The effective id is the one that decides whether chown to another user is allowed.
bool isRoot() { return ::geteuid() == 0; }

}

// With no usable runtime location the session files go to one fixed private folder per
// user, or nowhere: never to the file-system root.
TEST(RuntimeFolder, FallsBackToOneCheckedFolderPerUser)
{
    // arrange runs once the tmp folder exists and the umask is 022. usesFallback is read only for
    // usable cases, because the loop moves on before it otherwise.
    struct Case {
        char const* name;
        QString location; // what the platform gave
        std::function<void(StoreTestFolder&, QString const& fallback)> arrange;
        bool usesFallback;
        bool usable;
    };
    auto nothing = [](StoreTestFolder&, QString const&) { };
    Case const cases[] {
        {"the platform's own runtime folder", QStringLiteral("/run/user/1000"), nothing, false, true},
        {"none: made afresh", QString(), nothing, true, true},
        {"a relative one", QStringLiteral("run"), nothing, true, true},
        {"the root", QStringLiteral("/"), nothing, true, true},
        {"none, under a umask that takes the owner's bits",
            QString(), [](StoreTestFolder&, QString const&) { ::umask(0277); }, true, true},
        {"none: ours already", QString(), [](StoreTestFolder&, QString const& f) { ::mkdir(QFile::encodeName(f).constData(), 0700); }, true, true},
        {"none: a link planted in its place", QString(),
            [](StoreTestFolder& t, QString const& f) {
                // The target belongs to this user and has mode 0700, so it would pass if the link
                // were followed. The refusal must come from the link itself.
                t.makeFolder(QStringLiteral("theirs"));
                ::chmod(t.bytesPath(QStringLiteral("theirs")).c_str(), 0700);
                ::symlink(t.bytesPath(QStringLiteral("theirs")).c_str(), QFile::encodeName(f).constData());
            },
            true, false},
        {"none: a file in its place", QString(), [](StoreTestFolder&, QString const& f) { QFile(f).open(QIODevice::WriteOnly); }, true, false},
        {"none: ours but open to others", QString(),
            [](StoreTestFolder&, QString const& f) {
                ::mkdir(QFile::encodeName(f).constData(), 0700);
                ::chmod(QFile::encodeName(f).constData(), 0777);
            },
            true, false},
        {"none: no place to make it", QString(), [](StoreTestFolder& t, QString const&) { QDir(t.path(QStringLiteral("tmp"))).removeRecursively(); },
            true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder temporary;
        // The parent of the fallback lies inside the test folder, so the last case can delete it
        // without touching the system's own temporary folder.
        temporary.makeFolder(QStringLiteral("tmp"));
        auto const fallback = temporary.path(QStringLiteral("tmp/orlune-runtime-") + QString::number(::geteuid()));
        // A known umask makes the cases repeatable, and the old one is put back right after the
        // call because it applies to the whole process.
        auto umask = ::umask(022);
        c.arrange(temporary, fallback);
        QString error;
        auto folder = runtimeFolder(c.location, temporary.path(QStringLiteral("tmp")), &error);
        ::umask(umask);
        // A folder of ours with mode 0777 is refused here and not repaired, since others may
        // already have put something in it.
        if (!c.usable) {
            EXPECT_TRUE(folder.isEmpty()) << folder.toStdString();
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(folder, c.usesFallback ? fallback : c.location);
        if (c.usesFallback) {
            // This also holds under umask 0277, where creating a folder with 0700 alone would give
            // 0500, so the mode has to be set after creation.
            EXPECT_EQ(modeOf(fallback), 0700u);
            EXPECT_EQ(runtimeFolder(c.location, temporary.path(QStringLiteral("tmp"))), fallback) << "every launch finds the same folder";
        } else {
            // When the platform's location is used, the fallback must not be created on the side.
            EXPECT_FALSE(temporary.exists(QStringLiteral("tmp/orlune-runtime-") + QString::number(::geteuid())));
        }
    }
}

TEST(RuntimeFolder, AFolderOfAnotherUserIsNotUsed)
{
    if (!isRoot())
        GTEST_SKIP() << "giving a folder to another user needs root";
    StoreTestFolder temporary;
    auto fallback = temporary.path(QStringLiteral("orlune-runtime-") + QString::number(::geteuid()));
    ASSERT_EQ(::mkdir(QFile::encodeName(fallback).constData(), 0700), 0);
    // The folder is a real one with mode 0700, so ownership is the only reason left to refuse it.
    ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), ::geteuid() + 4242, ::getegid()), 0);
    QString error;
    EXPECT_TRUE(runtimeFolder(QString(), temporary.root(), &error).isEmpty());
    EXPECT_TRUE(error.contains(fallback)) << error.toStdString();
}

// Every user of the runtime folder refuses to work without one rather than write at the root.
TEST(RuntimeFolder, WithoutOneTheLockTheEditorAndTheTextFilesWriteNothing)
{
    EXPECT_TRUE(OtherInstanceLock::standardPath(QString(), QStringLiteral("com.brimvale.orlune")).isEmpty());
    EXPECT_TRUE(OtherInstanceLock::standardPath(QStringLiteral("/"), QStringLiteral("com.brimvale.orlune")).isEmpty());
    // With an empty path there is no lock, but heldByAnother stays false, so a caller can tell a
    // missing folder from a second running instance.
    auto lock = OtherInstanceLock::acquire(QString());
    EXPECT_FALSE(lock.lock);
    EXPECT_FALSE(lock.heldByAnother);
    EXPECT_FALSE(lock.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/com.brimvale.orlune.lock")));

    auto clip = ClipboardItem::create({{PasteboardType::string, "secret"}}, QStringLiteral("secret"), std::nullopt);
    int opened = 0;
    EXPECT_TRUE(ClipEditorLauncher::standardFolder(QString()).isEmpty());
    // The callback counts its calls and would report success, so notWritten together with a count
    // of 0 shows that no path was handed to an editor.
    EXPECT_EQ(ClipEditorLauncher(ClipEditorLauncher::standardFolder(QString()), [&](QString const&) { return ++opened, true; }).open(*clip), ClipEditorLauncher::Opening::notWritten);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/orlune-clips")));

    InMemoryWorkspace workspace;
    TemporaryTextFiles texts(workspace, QString());
    EXPECT_FALSE(texts.openInEditor(QStringLiteral("secret")));
    EXPECT_TRUE(texts.folder().isEmpty());
    EXPECT_EQ(opened, 0);
}

// In the fallback folder the single-instance lock still keeps a second instance out.
TEST(RuntimeFolder, TheLockInTheFallbackFolderStillKeepsASecondInstanceOut)
{
    StoreTestFolder temporary;
    auto folder = runtimeFolder(QString(), temporary.root());
    ASSERT_FALSE(folder.isEmpty());
    auto path = OtherInstanceLock::standardPath(folder, QStringLiteral("com.brimvale.orlune"));
    EXPECT_EQ(path, folder + QStringLiteral("/com.brimvale.orlune.lock"));
    // first stays in scope to the end, so its lock is still held during the second attempt.
    auto first = OtherInstanceLock::acquire(path);
    ASSERT_TRUE(first.lock) << first.error.toStdString();
    // The path is worked out again from the start, as a second launch would do, and must lead to
    // the same lock file.
    auto second = OtherInstanceLock::acquire(OtherInstanceLock::standardPath(runtimeFolder(QString(), temporary.root()), QStringLiteral("com.brimvale.orlune")));
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.heldByAnother);
}

// Only a folder of ours loses the access others had; nothing is followed or made.
TEST(PrivateFolder, TighteningTakesOthersAccessFromOurOwnFoldersOnly)
{
    // examined differs from the folder passed to the call when that is a link: then the target's
    // mode is what matters.
    struct Case {
        char const* name;
        std::function<void(StoreTestFolder&)> arrange;
        QString examined; // the item whose mode is looked at afterwards
        unsigned expected;
    };
    // The mode is set with chmod because the umask would take bits away from a mode given at
    // creation.
    auto folderWithMode = [](unsigned mode) {
        return [mode](StoreTestFolder& t) {
            t.makeFolder(QStringLiteral("saved"));
            ::chmod(t.bytesPath(QStringLiteral("saved")).c_str(), mode);
        };
    };
    // Only the bits of group and others are removed: 0755 becomes 0700, and 01777 becomes 01700
    // with its sticky bit kept.
    std::vector<Case> cases {
        {"ours, open to all", folderWithMode(0777), QStringLiteral("saved"), 0700},
        {"ours, readable by others", folderWithMode(0755), QStringLiteral("saved"), 0700},
        {"ours, sticky and open", folderWithMode(01777), QStringLiteral("saved"), 01700},
        {"ours, private", folderWithMode(0700), QStringLiteral("saved"), 0700},
        {"a link to a folder open to all",
            [](StoreTestFolder& t) {
                t.makeFolder(QStringLiteral("target"));
                ::chmod(t.bytesPath(QStringLiteral("target")).c_str(), 0777);
                t.symlink(t.path(QStringLiteral("target")), QStringLiteral("saved"));
            },
            QStringLiteral("target"), 0777},
        {"a file", [](StoreTestFolder& t) {
             t.write(QStringLiteral("saved"), "x");
             ::chmod(t.bytesPath(QStringLiteral("saved")).c_str(), 0666);
         },
            QStringLiteral("saved"), 0666},
    };
    if (isRoot()) {
        cases.push_back({"another user's, open to all",
            [](StoreTestFolder& t) {
                t.makeFolder(QStringLiteral("saved"));
                ::chmod(t.bytesPath(QStringLiteral("saved")).c_str(), 0777);
                ASSERT_EQ(::chown(t.bytesPath(QStringLiteral("saved")).c_str(), ::geteuid() + 4242, ::getegid()), 0);
            },
            QStringLiteral("saved"), 0777});
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder t;
        c.arrange(t);
        // nullopt is expected in every case: leaving a link, a file or another user's folder alone
        // does not count as an error.
        EXPECT_EQ(tightenOwnFolder(t.path(QStringLiteral("saved"))), std::nullopt);
        EXPECT_EQ(modeOf(t.path(c.examined)), c.expected);
    }
    StoreTestFolder t;
    EXPECT_EQ(tightenOwnFolder(t.path(QStringLiteral("missing"))), std::nullopt);
    EXPECT_FALSE(t.exists(QStringLiteral("missing")));
}
