/*
 * Checks history saving with the writes on a worker thread, which a test can hold or make fail at
 * a chosen file step, so that changes, quitting and errors meet a save at a known moment. A test
 * learns the outcome by running the posted tasks until a condition holds, or by calling
 * finishSaving(), which blocks until the work is done. The last two tests turn to the bytes
 * themselves: a history encoded in pieces must equal one encoded whole, and no edit may be missed.
 */
#include "StoreTestFixture.h"

#include "store/EncodedHistory.h"
#include "support/PostedTasks.h"

#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

// Saving the history on a worker: the main thread hands over a snapshot and goes on; what
// changes meanwhile waits as one save of the newest state; whatever needs a save's result
// waits for it. Every guarantee of the guarded write holds as when it ran on the main thread.

namespace {

// Holds the worker at a step until the test lets it go.
class Gate {
public:
    // The hook runs on whichever thread performs the file step, and steps that do not match pass
    // straight through. It keeps a pointer to this gate, so a test clears it with setHook({})
    // before the gate goes out of scope.
    void hold(FaultyFileSystem& fs, FileStep step, std::string pathPart)
    {
        fs.setHook([this, step, pathPart](FileStep s, std::string const& path) {
            if (s != step || path.find(pathPart) == std::string::npos)
                return;
            std::unique_lock lock(m_mutex);
            m_reached = true;
            m_changed.notify_all();
            // Waiting releases the mutex, so the test can still look at m_reached and open the
            // gate. Once open it stays open, and later matching steps do not stop.
            m_changed.wait(lock, [&] { return m_open; });
        });
    }
    void waitUntilReached()
    {
        std::unique_lock lock(m_mutex);
        // The time limit turns a worker that never arrives into a failed test and not one that
        // hangs.
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_reached; }));
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

class StoreBackgroundSaving : public StoreTest {
protected:
    // Saving moves to the worker only after opening. A test that calls open() alone saves on its
    // own thread and can read the file straight after saveHistory().
    void openInBackground()
    {
        open();
        store->saveInBackground(tasks.poster());
    }
    QStringList savedTitles() { return titles(ClipboardStore::readHistory(saved("ClipHistory.json"))); }
    // The slash in the suffix makes the whole file name match, so other files whose names merely
    // end alike are not counted.
    int readsOfHistory() const
    {
        return int(std::count_if(faulty.calls().begin(), faulty.calls().end(),
            [](auto const& c) { return c.first == FileStep::read && c.second.ends_with("/ClipHistory.json"); }));
    }

    static std::chrono::steady_clock::time_point deadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(30); }

    PostedTasks tasks;
};

TEST_F(StoreBackgroundSaving, ChangesDuringASaveWaitAsOneSaveOfTheNewestState)
{
    openInBackground();
    store->addClip(clip("a")); // the first write of the launch
    store->finishSaving();
    auto a = store->history()[0];

    Gate gate;
    gate.hold(faulty, FileStep::createFile, ".writing-");
    store->addClip(clip("b"));
    gate.waitUntilReached();
    EXPECT_TRUE(store->isSavingHistory()) << "the main thread did not wait";
    // The save of b has already been counted, since the worker is held inside that very step. One
    // more creation at the end therefore means one further save.
    auto writes = faulty.count(FileStep::createFile);
    store->addClip(clip("c"));
    store->addClip(clip("d"));
    a->customName = "renamed in place";
    // Writing through the non-const operator detaches shared bytes first, so a snapshot that
    // shares them keeps the old ones while the worker uses it.
    a->pasteboardData[PasteboardType::string][0] = 'A';
    gate.open();

    ASSERT_TRUE(tasks.runUntil([&] { return !store->isSavingHistory(); }, deadline())) << "the first save ends";
    faulty.setHook({});
    ASSERT_TRUE(tasks.runUntil([&] { return !store->isSavingHistory(); }, deadline())) << "then the waiting one";
    EXPECT_EQ(faulty.count(FileStep::createFile), writes + 1) << "c, d and the edit in one write";
    EXPECT_EQ(saved("ClipHistory.json"), ClipboardStore::encodeHistory(store->history()));
    EXPECT_EQ(savedTitles(), (QStringList {"d", "c", "b", "a"}));
    EXPECT_TRUE(stops.empty());
}

TEST_F(StoreBackgroundSaving, QuittingWaitsForTheSaveInFlightAndWritesTheLastState)
{
    openInBackground();
    store->addClip(clip("a"));
    Gate gate;
    gate.hold(faulty, FileStep::syncFile, ".writing-");
    store->addClip(clip("b"));
    gate.waitUntilReached();
    store->addClip(clip("c"));
    // Another thread has to open the gate, because this one is about to block on the save that the
    // gate is holding.
    std::thread release([&] { gate.open(); });
    // What the application does at quit, with no main loop turning any more.
    store->saveHistory();
    store->finishSaving();
    release.join();
    faulty.setHook({});
    EXPECT_FALSE(store->isSavingHistory());
    EXPECT_EQ(savedTitles(), (QStringList {"c", "b", "a"}));
    // A new store reads the folder as the next launch would, which shows that c reached the disk.
    rebuild();
    open();
    EXPECT_EQ(historyTitles(), (QStringList {"c", "b", "a"}));
}

TEST_F(StoreBackgroundSaving, OurOwnFileIsKnownByItsIdentityAndAnyOtherIsNeverOverwritten)
{
    openInBackground();
    store->addClip(clip("a"));
    store->finishSaving();
    auto reads = readsOfHistory();
    store->addClip(clip("b"));
    store->finishSaving();
    EXPECT_EQ(readsOfHistory(), reads) << "the file we wrote is not read again";

    struct Case {
        char const* name;
        std::function<void(QByteArray&)> edit;
    };
    // The first edit keeps the length, so size alone cannot reveal it. The second adds a space at
    // the end and changes the size.
    Case const cases[] = {
        {"same size, other bytes", [](QByteArray& b) { b[b.size() - 2] = ' '; }},
        {"another size", [](QByteArray& b) { b.append(' '); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A foreign change stops saving, so the next case needs a new store.
        rebuild();
        openInBackground();
        store->addClip(clip("x"));
        store->finishSaving();
        auto theirs = saved("ClipHistory.json");
        c.edit(theirs);
        // A rewrite in place; its time is set apart from ours as any later write's would be.
        folder.write("BrimvaleOrlune/ClipHistory.json", theirs);
        // The first entry leaves the access time as it is, and the second sets the modification
        // time.
        timespec const times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.bytesPath("BrimvaleOrlune/ClipHistory.json").c_str(), times, 0), 0);
        store->addClip(clip("y"));
        store->finishSaving();
        EXPECT_EQ(stoppedWith<Failure>(), Failure::changedOrIncomplete);
        EXPECT_EQ(saved("ClipHistory.json"), theirs);
    }
}

TEST_F(StoreBackgroundSaving, AFullDiskOnTheWorkerStopsSavingAsOnTheMainThread)
{
    openInBackground();
    store->addClip(clip("old"));
    store->finishSaving();
    auto before = saved("ClipHistory.json");
    // Only the temporary file's write fails. The saved history is not touched until a complete
    // file can take its place, so its bytes stay the same.
    faulty.failAt(FileStep::write, ENOSPC, ".writing-");
    testing::internal::CaptureStdout();
    store->addClip(clip("new"));
    ASSERT_TRUE(tasks.runUntil([&] { return !store->isSavingHistory(); }, deadline()));
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(QString::fromStdString(printed).count("Saving paused. Restart Orlune to reload your saved clips: "), 1);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(errnoOf(stops[0]), ENOSPC);
    EXPECT_FALSE(store->persistenceReady);
    EXPECT_EQ(saved("ClipHistory.json"), before);
    EXPECT_TRUE(folder.names("BrimvaleOrlune").filter(QRegularExpression("^\\.writing-")).isEmpty());
    // Once stopped, later changes stay in memory: they neither write nor report a second stop.
    store->addClip(clip("later"));
    store->finishSaving();
    EXPECT_EQ(saved("ClipHistory.json"), before);
    EXPECT_EQ(stops.size(), 1u);
}

TEST(StoreEncodedHistory, PiecesMakeTheSameBytesAsTheWholeEncoding)
{
    auto text = [](QString const& t) { return ClipboardItem::create({{PasteboardType::string, t.toUtf8()}}, t, std::nullopt); };
    // A large picture, a title with a quote and a line break that need escaping, and a thumbnail
    // give the encoder its harder cases. This clip sits between two plain ones below.
    auto rich = ClipboardItem::create({{PasteboardType::string, "x"}, {PasteboardType::png, QByteArray(2 << 20, '\x89')}}, "pic \"q\"\n",
        QByteArray(300, '\x01'));
    rich->customName = QString("caf\u00e9");
    rich->hotkeyID = 7;
    rich->isLocked = true;
    std::vector<ClipboardStore::Clips> histories {{}, {text("one")}, {text("a"), rich, text(QString(3000, 'z'))}};
    for (auto const& history : histories) {
        auto clips = snapshotOf(history);
        auto whole = ClipboardStore::encodeHistory(history);
        // 0 prepares no pieces, 1 those at even positions and 2 all of them. With three clips, 1
        // leaves the rich one in the middle for stream() to encode itself.
        for (int held : {0, 1, 2}) {
            std::vector<EncodedHistory::Piece> pieces(clips.size());
            for (std::size_t i = 0; i < clips.size(); ++i)
                if (held == 2 || (held == 1 && i % 2 == 0))
                    pieces[i] = EncodedHistory::encode(*clips[i]);
            QByteArray streamed;
            EncodedHistory::stream(clips, pieces, [&](char const* d, std::size_t n) { streamed.append(d, qsizetype(n)); });
            EXPECT_EQ(streamed, whole) << history.size() << " clips, held " << held;
        }
    }
}

// Clips change in place: each such change must reach the next save, never a stale encoding.
TEST_F(StoreTest, EveryChangeInPlaceReachesTheNextSave)
{
    struct Case {
        char const* name;
        std::function<void(ClipboardItem&)> change;
    };
    // Each change is made straight on the clip, without telling the store. The byte written in
    // place is the hardest to notice: the length stays at 9000 and only the content differs.
    Case const cases[] = {
        {"slot", [](auto& c) { c.hotkeyID = 3; }},
        {"lock", [](auto& c) { c.isLocked = true; }},
        {"name", [](auto& c) { c.customName = "named"; }},
        {"date", [](auto& c) { c.createdAt = c.createdAt.addSecs(-60); }},
        {"title", [](auto& c) { c.menuTitle = "other"; }},
        {"bytes replaced", [](auto& c) { c.pasteboardData[PasteboardType::string] = QByteArray(9000, 'y'); }},
        {"bytes written in place", [](auto& c) { c.pasteboardData[PasteboardType::string].data()[0] = 'Z'; }},
        {"thumbnail", [](auto& c) { c.thumbnailData = QByteArray("t"); }},
    };
    open();
    store->addClip(ClipboardItem::create({{PasteboardType::string, QByteArray(9000, 'x')}}, "big", std::nullopt));
    store->addClip(clip("small"));
    // The changes pile up and are not undone, so each save is compared with a fresh encoding of
    // the history as it stands, for the big clip and the small one in turn.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto const& target : store->history()) {
            c.change(*target);
            store->saveHistory();
            EXPECT_EQ(saved("ClipHistory.json"), ClipboardStore::encodeHistory(store->history()));
        }
    }
    EXPECT_TRUE(stops.empty());
}

} // namespace
