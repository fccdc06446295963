/*
 * Checks that a save cut off at any point leaves a readable history. Each round starts with a
 * fresh folder, lets a child process die at one file-system call, then reopens the folder in the
 * parent and compares the titles. The point of death moves on by one call per round until a child
 * gets through the whole save.
 */
#include "StoreTestFixture.h"

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class StoreCrash : public StoreTest {
};

// A child process saves one new clip (on the main thread, or on the worker as the
// application does) and is killed before its n-th file-system call; the next open must
// find the whole old or the whole new history.
TEST_F(StoreCrash, KilledAtAnyStepOfASaveLeavesTheOldOrTheNewHistory)
{
    struct Case {
        bool known, background;
    };
    for (auto [known, background] : {Case {false, false}, Case {true, false}, Case {true, true}}) {
        bool completed = false;
        int kills = 0;
        // The number of calls in a save is not fixed here; the first child to finish ends the
        // loop. The bound of 100 only stops a save that never completes.
        for (int killAt = 1; !completed && killAt < 100; ++killAt) {
            SCOPED_TRACE(testing::Message() << (known ? "known file" : "new file") << (background ? " on the worker" : "")
                                            << ", killed at call " << killAt);
            StoreTestFolder local;
            QStringList old;
            if (known) {
                // This store lives only inside the block, so it is gone before the child opens the
                // same folder.
                ClipboardStore first(*prefs, fileSystem, alerts, [&] { return local.root(); });
                first.loadSavedClips(std::nullopt, false);
                first.addClip(clip("old"));
                old = QStringList {"old"};
            }
            auto expectedNew = QStringList {"new"} + old;

            bool finished = finishedInChild([&] {
                FaultyFileSystem killing(fileSystem);
                ClipboardStore store(*prefs, killing, alerts, [&] { return local.root(); });
                store.loadSavedClips(std::nullopt, false);
                if (background)
                    store.saveInBackground([](std::function<void()>) {});
                // In the background case the hook may be called from the worker thread, hence the
                // atomic.
                std::atomic<int> calls = 0;
                // Set only after loading, so the count starts with the save and not with the reads
                // before it.
                killing.setHook([&](FileStep, std::string const&) {
                    if (++calls == killAt)
                        ::raise(SIGKILL);
                });
                store.addClip(clip("new"));
                // The child must wait for the worker here; otherwise it could exit with the save
                // unfinished and still report success.
                store.finishSaving();
                return store.persistenceReady ? 0 : 1;
            });
            completed = completed || finished;
            kills += finished ? 0 : 1;

            ClipboardStore reopened(*prefs, fileSystem, alerts, [&] { return local.root(); });
            // A killed save can leave temporary files behind; they are cleared before loading.
            reopened.removeStaleTemporaries();
            ASSERT_NO_THROW(reopened.loadSavedClips(std::nullopt, false));
            auto found = titles(reopened.history());
            EXPECT_TRUE(found == old || found == expectedNew) << found.join(", ").toStdString();
            // Without a kill, the old history is no longer an acceptable result.
            if (completed) {
                EXPECT_EQ(found, expectedNew);
            }
        }
        EXPECT_TRUE(completed);
        // Guards the test itself: if saves stopped passing through the hook, the first child would
        // finish and the loop would prove nothing.
        EXPECT_GT(kills, 8) << "the save's steps were not all reached";
    }
}

} // namespace
