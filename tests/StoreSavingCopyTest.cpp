#include "CountedMemoryTrims.h"
#include "StoreTestFixture.h"

#include "model/SavedForm.h"
#include "store/CanonicalText.h"
#include "store/HistoryReading.h"
#include "store/HistoryStream.h"
#include "store/Sha256.h"
#include "support/PostedTasks.h"
#include "support/ResidentMemory.h"
#include "support/Sanitized.h"
#include "support/WholeSecondFileSystem.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A save copies what the last file holds unchanged from that file, inside the kernel, while
// the file's identity proves it ours; elsewhere the file is proved by its bytes and written
// from memory. Either way the bytes are the encoder's, and another program's edit is never
// saved as ours nor written over.

namespace {

class StoreSavingCopy : public StoreTest {
protected:
    // The store saving on its worker, as the application runs it, over the real file system
    // or over one that keeps whole seconds.
    // Each case of a table in a folder of its own.
    void openOver(bool wholeSeconds, QString const& caseFolder = QStringLiteral("case"))
    {
        store.reset();
        stops.clear();
        base = caseFolder;
        historyPath = base + QStringLiteral("/BrimvaleOrlune/ClipHistory.json");
        store = std::make_unique<ClipboardStore>(*prefs, faults(wholeSeconds), alerts, [this] { return folder.path(base); });
        store->onPersistenceStopped = [this](std::exception_ptr error) { stops.push_back(error); };
        store->loadSavedClips(std::nullopt, false);
        store->saveInBackground(tasks.poster());
    }
    FaultyFileSystem& faults(bool wholeSeconds) { return wholeSeconds ? coarseFaults : faulty; }

    void save(std::shared_ptr<ClipboardItem> const& item)
    {
        store->addClip(item);
        store->finishSaving();
    }
    QByteArray savedHistory() const { return folder.read(historyPath); }
    int count(bool wholeSeconds, FileStep step) const
    {
        auto const& calls = (wholeSeconds ? coarseFaults : faulty).calls();
        auto end = folder.bytesPath(historyPath);
        return int(std::count_if(calls.begin(), calls.end(), [&](auto const& c) { return c.first == step && c.second == end; }));
    }
    QStringList leftovers() const { return folder.names(base + "/BrimvaleOrlune").filter(QRegularExpression("^\\.writing-")); }
    bool trusted() const { return store->diskIdentities.at(canonicalText(folder.path(historyPath))).trusted; }

    // Another program's edit in place: the same size, the same modification time.
    void editKeepingSizeAndTime()
    {
        auto path = folder.bytesPath(historyPath);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        char const theirs = '#';
        ASSERT_EQ(::pwrite(fd, &theirs, 1, before.st_size / 2), 1);
        ::close(fd);
        timespec const times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    static std::shared_ptr<ClipboardItem> big(QString const& name, int bytes)
    {
        return ClipboardItem::create({{PasteboardType::string, QByteArray(bytes, 'b')}, {PasteboardType::png, QByteArray(bytes, '\x89')}},
            name, std::nullopt);
    }

    QString base, historyPath;
    WholeSecondFileSystem wholeSeconds {fileSystem};
    FaultyFileSystem coarseFaults {wholeSeconds};
    PostedTasks tasks;
};

// Whatever changed, the file is the one the encoder writes for the history.
TEST_F(StoreSavingCopy, ACopiedFileHasTheEncodersBytes)
{
    struct Step {
        char const* name;
        std::function<void(ClipboardStore&)> change;
    };
    auto history = [](ClipboardStore& s) { return s.history(); };
    Step const steps[] = {
        {"a copy", [](auto& s) { s.addClip(clip("new")); }},
        {"a big copy", [](auto& s) { s.addClip(big("big", 3 << 20)); }},
        {"copies past the limit", [](auto& s) {
             for (int i = 0; i < 4; ++i)
                 s.addClip(clip("more " + QString::number(i)));
         }},
        {"a clip moved to the top", [&](auto& s) { s.moveClipToTop(history(s)[3]); }},
        {"a clip deleted in the middle", [&](auto& s) { s.deleteClip(*history(s)[2]); }},
        {"a clip renamed and locked in place", [&](auto& s) {
             history(s)[1]->customName = "named";
             history(s)[4]->isLocked = true;
             s.saveHistory();
         }},
        {"the order reversed", [](auto& s) {
             s.history.modify([](auto& clips) { std::reverse(clips.begin(), clips.end()); });
             s.saveHistory();
         }},
        {"the newest dropped", [](auto& s) {
             s.removeFirstClip();
             s.saveHistory();
         }},
        {"all but the locked deleted", [&](auto& s) {
             for (auto const& c : history(s))
                 s.deleteClip(*c);
         }},
    };
    prefs->maxHistoryClips = 6;
    openOver(false);
    for (auto const& c : clips(6))
        save(c);
    auto copies = faulty.count(FileStep::copyRange);
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*store);
        store->finishSaving();
        EXPECT_EQ(savedHistory(), ClipboardStore::encodeHistory(store->history()));
    }
    EXPECT_TRUE(stops.empty());
    EXPECT_GT(faulty.count(FileStep::copyRange), copies + 4) << "unchanged clips were copied";
    openOver(false);
    EXPECT_EQ(savedHistory(), ClipboardStore::encodeHistory(store->history())) << "read back, encoded again";
}

// A clip too big to be held encoded goes to the file as it is encoded, a few mebibytes at a
// time: beside the clip, a save holds its buffers, never the clip's Base64 text whole. So does
// the next save, whether it copies the clip from the file or (the file proved by its bytes)
// encodes it again.
TEST_F(StoreSavingCopy, ABigClipIsSavedWithoutBeingHeldTwice)
{
    if (underSanitizer)
        GTEST_SKIP() << "a sanitizer's allocator holds freed memory back";
    constexpr qsizetype size = 128 << 20;
    constexpr std::int64_t buffers = 48 << 20;
    for (bool coarse : {false, true}) {
        SCOPED_TRACE(coarse ? "whole seconds" : "fine times");
        openOver(coarse, coarse ? "coarse" : "fine");
        auto text = ClipboardItem::create({{PasteboardType::string, QByteArray(size, 'a')}}, "big", std::nullopt);
        auto start = restartResidentPeak();
        save(text);
        save(clip("after"));
        auto peak = residentPeakOver(start);
        EXPECT_LT(peak, buffers) << "peak " << (peak >> 20) << " MiB over the clip's " << (size >> 20) << " MiB";
        EXPECT_TRUE(stops.empty());
        EXPECT_EQ(Sha256::hexDigest(savedHistory()), ClipboardStore::digestOf(ClipboardStore::historyContent(store->history())));
    }
}

// Free memory is asked back from the allocator only after a save that let go of much: what
// it encoded and did not keep (a file proved by its identity is copied from instead), or
// what it held from before and dropped. A save that keeps every encoding it holds gives
// nothing back, however much it holds.
TEST_F(StoreSavingCopy, OnlyASaveThatLetGoOfMuchGivesMemoryBack)
{
    auto text = [](QString const& name, int bytes) {
        return ClipboardItem::create({{PasteboardType::string, QByteArray(bytes, 't')}}, name, std::nullopt);
    };
    auto saveNow = [&] {
        store->saveHistory();
        store->finishSaving();
    };
    struct Step {
        char const* name;
        std::function<void()> change;
        bool trimsWhenHeld, trimsWhenCopied;
    };
    Step const steps[] = {
        {"five clips of 3 MiB in one save", [&] {
             store->history.modify([&](auto& clips) {
                 for (int i = 0; i < 5; ++i)
                     clips.insert(clips.begin(), text("held " + QString::number(i), 3 << 20));
             });
             saveNow();
         }, false, true},
        {"a short copy beside them", [&] { save(clip("short")); }, false, false},
        {"the history emptied", [&] {
             store->history = ClipboardStore::Clips {};
             saveNow();
         }, true, false},
        {"a copy too big to be held encoded", [&] { save(text("big", 20 << 20)); }, true, true},
    };
    for (bool coarse : {true, false}) {
        SCOPED_TRACE(coarse ? "whole seconds: encodings held" : "fine times: copied from the file");
        openOver(coarse, coarse ? "coarse" : "fine");
        save(clip("first"));
        for (auto const& step : steps) {
            SCOPED_TRACE(step.name);
            auto trims = memoryTrims();
            step.change();
            EXPECT_EQ(memoryTrims() - trims, int(coarse ? step.trimsWhenHeld : step.trimsWhenCopied));
        }
        EXPECT_TRUE(stops.empty());
        EXPECT_EQ(savedHistory(), ClipboardStore::encodeHistory(store->history()));
    }
}

TEST_F(StoreSavingCopy, OnlyFineTimesProveAFileByItsIdentity)
{
    for (bool coarse : {false, true}) {
        SCOPED_TRACE(coarse ? "whole seconds" : "fine times");
        openOver(coarse, coarse ? "coarse" : "fine");
        save(clip("a"));
        EXPECT_EQ(trusted(), !coarse);
        auto reads = count(coarse, FileStep::read);
        auto copies = faults(coarse).count(FileStep::copyRange);
        save(clip("b"));
        EXPECT_EQ(count(coarse, FileStep::read) > reads, coarse) << "proved by its bytes";
        EXPECT_EQ(faults(coarse).count(FileStep::copyRange) > copies, !coarse) << "copied";
        EXPECT_EQ(savedHistory(), ClipboardStore::encodeHistory(store->history()));

        // Switching saving off deletes a file only once proved: there by its bytes too.
        reads = count(coarse, FileStep::read);
        prefs->saveClipsOnQuit = false;
        EXPECT_EQ(count(coarse, FileStep::read) > reads, coarse);
        EXPECT_FALSE(folder.exists(historyPath));
        prefs->saveClipsOnQuit = true;
        EXPECT_TRUE(stops.empty());
    }
}

// An edit in place that keeps size and modification time, made after the file was proved
// and before it is replaced: on file systems with whole-second times it keeps the whole
// identity when it lands in the second of our write. That the device showed fine times
// for the file before changes nothing.
TEST_F(StoreSavingCopy, AnEditAfterTheProofIsNeverSavedAsOursNorWrittenOver)
{
    enum class Times { fine, wholeSeconds, wholeSecondsAfterFine };
    struct Case {
        Times times;
        FileStep step;
        char const* pathPart;
    };
    Case const cases[] = {
        {Times::fine, FileStep::createFile, ".writing-"},
        {Times::fine, FileStep::copyRange, "ClipHistory.json"},
        {Times::fine, FileStep::syncFile, ".writing-"},
        {Times::wholeSeconds, FileStep::createFile, ".writing-"},
        {Times::wholeSeconds, FileStep::syncFile, ".writing-"},
        {Times::wholeSecondsAfterFine, FileStep::createFile, ".writing-"},
        {Times::wholeSecondsAfterFine, FileStep::syncFile, ".writing-"},
    };
    for (auto const& c : cases) {
        bool coarse = c.times != Times::fine;
        SCOPED_TRACE(testing::Message() << "times " << int(c.times) << ", edit at step " << int(c.step));
        wholeSeconds.wholeSeconds = c.times == Times::wholeSeconds;
        openOver(coarse, QString::number(&c - cases));
        save(clip("old"));
        if (c.times == Times::wholeSecondsAfterFine) {
            ASSERT_TRUE(trusted());
            wholeSeconds.wholeSeconds = true;
        }
        save(clip("older"));
        QByteArray theirs;
        bool edited = false;
        faults(coarse).setHook([&](FileStep step, std::string const& path) {
            if (step == c.step && path.find(c.pathPart) != std::string::npos && !edited) {
                edited = true;
                editKeepingSizeAndTime();
                theirs = folder.read(historyPath);
            }
        });
        save(clip("new"));
        faults(coarse).setHook({});
        ASSERT_TRUE(edited);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stoppedWith<Failure>(), Failure::changedOrIncomplete);
        EXPECT_EQ(folder.read(historyPath), theirs) << "their edit stays";
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

// A file read at the open or a reload lends a save only the elements that hold exactly the
// encoder's bytes for their clips; one that reads as the same clip from other bytes does not.
// Read whole or streamed in pieces (a long value then decoded as it passes), alike.
TEST(StoreSavingRead, OnlyTheEncodersBytesArePlacedForCopying)
{
    auto first = ClipboardItem::create({{PasteboardType::string, "first"}}, "first", std::nullopt);
    first->customName = "named";
    first->hotkeyID = 3;
    first->isLocked = true;
    // One byte and two: Base64 with padding, where stray bits can hide.
    auto second = ClipboardItem::create({{PasteboardType::string, "a"}}, "a", QByteArray("xy"));
    auto third = ClipboardItem::create({{PasteboardType::string, "a/b"}}, "a/b", std::nullopt);
    ClipboardStore::Clips const clips {first, second, third};
    // Over 4 MiB of Base64, "YWJj" … "YQ==".
    auto longBytes = QByteArray("abc").repeated(1'223'339) + "a";
    auto withLong = clips;
    withLong.push_back(ClipboardItem::create({{PasteboardType::png, longBytes}}, QString(), std::nullopt));
    auto const file = ClipboardStore::encodeHistory(clips);
    auto const longFile = ClipboardStore::encodeHistory(withLong);
    // The file with `from` replaced by `to` within one clip's element.
    auto edited = [&](int index, QByteArray const& from, QByteArray const& to) {
        auto const& original = index < int(clips.size()) ? file : longFile;
        auto id = original.indexOf(SavedForm::uuidText(withLong[index]->id()));
        auto at = original.indexOf(from, original.lastIndexOf("\n  {", id));
        return QByteArray(original).replace(at, from.size(), to);
    };
    struct Case {
        char const* name;
        QByteArray file;
        int notPlaced;
    };
    Case const cases[] = {
        {"as written", file, -1},
        {"space before the array", " \n" + file, -1},
        {"space after it", file + "\n", -1},
        {"stray bits in the last letter of Base64", edited(1, "\"YQ==\"", "\"YR==\""), 1},
        {"stray bits in a thumbnail", edited(1, "\"eHk=\"", "\"eHl=\""), 1},
        {"a letter of Base64 escaped", edited(1, "\"YQ==\"", "\"\\u0059Q==\""), 1},
        {"a type escaped", edited(1, "\"text/plain", "\"text\\/plain"), 1},
        {"a type twice", edited(1, "\"YQ==\"", "\"YQ==\",\n      \"text/plain;charset=utf-8\": \"YQ==\""), 1},
        {"a title escaped otherwise", edited(2, "\"a/b\"", "\"a\\/b\""), 2},
        {"a date with an offset", edited(2, "Z\"", "+00:00\""), 2},
        {"a UUID in lower case", edited(2, SavedForm::uuidText(third->id()), SavedForm::uuidText(third->id()).toLower()), 2},
        {"a key the reader does not know", edited(0, "\"contentHash\"", "\"aside\": 1,\n    \"contentHash\""), 0},
        {"a custom name of null", edited(1, "\"hotkeyID\"", "\"customName\": null,\n    \"hotkeyID\""), 1},
        {"two keys swapped", edited(0, "\"isLocked\": true,\n    \"menuTitle\": \"first\"", "\"menuTitle\": \"first\",\n    \"isLocked\": true"), 0},
        {"other white space inside", edited(0, "\"isLocked\": ", "\"isLocked\" : "), 0},
        {"other white space before", edited(1, "\n  {", " {"), 1},
        {"a long value as written", longFile, -1},
        {"stray bits at the end of a long value", edited(3, "YQ==\"", "YR==\""), 3},
        {"a letter of a long value escaped", edited(3, "\"YWJj", "\"\\u0059WJj"), 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = readHistoryFile(c.file);
        auto const& expected = c.file.size() > longBytes.size() ? withLong : clips;
        ASSERT_EQ(read.clips.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(read.clips[i]->id(), expected[i]->id());
            auto const& placed = read.placements[i];
            ASSERT_EQ(placed.has_value(), int(i) != c.notPlaced) << "clip " << i;
            if (!placed)
                continue;
            auto encoded = EncodedHistory::encode(*read.clips[i]);
            auto bytes = std::accumulate(encoded.begin(), encoded.end(), QByteArray());
            EXPECT_EQ(c.file.mid(placed->offset, placed->length), bytes);
            EXPECT_EQ(placed->digest, Sha256::hexDigest(bytes));
        }
        for (std::size_t piece : {std::size_t(1), std::size_t(4093), std::size_t(1 << 20) + 1}) {
            if (piece == 1 && c.file.size() > 4096)
                continue;
            HistoryStream stream(c.file.size());
            for (qsizetype at = 0; at < c.file.size(); at += qsizetype(piece))
                stream.feed(c.file.constData() + at, std::min<std::size_t>(piece, std::size_t(c.file.size() - at)));
            stream.finish();
            auto streamed = stream.takeClips();
            ASSERT_EQ(streamed.size(), read.clips.size());
            EXPECT_EQ(streamed.back()->pasteboardData, read.clips.back()->pasteboardData) << piece;
            EXPECT_EQ(stream.takePlacements(), read.placements) << "streamed in pieces of " << piece;
        }
    }
}

// The kernel's copy refused: the bytes go through this process instead. A failing copy
// stops saving as a failing write does; a source that ends early was changed, and that is
// found by the copy itself, in the kernel or through this process, before the temporary is
// complete (not only by the identity's check before the rename).
TEST_F(StoreSavingCopy, ARefusedOrShortCopyFallsBackOrStops)
{
    struct Case {
        char const* name;
        int error;
        bool truncate;
        bool saves;
    };
    Case const cases[] = {
        {"EXDEV", EXDEV, false, true},
        {"EOPNOTSUPP", EOPNOTSUPP, false, true},
        {"EINVAL", EINVAL, false, true},
        {"EIO", EIO, false, false},
        {"ENOSPC", ENOSPC, false, false},
        {"source truncated", 0, true, false},
        {"source truncated, copied through this process", EXDEV, true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        openOver(false, c.name);
        save(big("big", 1 << 20));
        save(clip("small"));
        auto before = savedHistory();
        if (c.error)
            faulty.failAt(FileStep::copyRange, c.error, "ClipHistory.json");
        bool truncated = false, temporarySynced = false;
        if (c.truncate) {
            faulty.setHook([&](FileStep step, std::string const& path) {
                if (step == FileStep::copyRange && !truncated) {
                    ASSERT_EQ(::truncate(folder.bytesPath(historyPath).c_str(), 100), 0);
                    truncated = true;
                }
                temporarySynced = temporarySynced || (truncated && step == FileStep::syncFile && path.find(".writing-") != std::string::npos);
            });
        }
        auto reads = count(false, FileStep::read);
        save(clip("new"));
        faulty.setHook({});
        EXPECT_TRUE(leftovers().isEmpty());
        if (c.saves) {
            EXPECT_TRUE(stops.empty());
            EXPECT_GT(count(false, FileStep::read), reads) << "copied through this process";
            EXPECT_EQ(savedHistory(), ClipboardStore::encodeHistory(store->history()));
        } else {
            ASSERT_EQ(stops.size(), 1u);
            if (c.truncate) {
                EXPECT_EQ(stoppedWith<Failure>(), Failure::changedOrIncomplete);
                EXPECT_FALSE(temporarySynced) << "stopped by the short copy";
                EXPECT_EQ(savedHistory(), before.left(100));
            } else {
                EXPECT_EQ(errnoOf(stops[0]), c.error);
                EXPECT_EQ(savedHistory(), before);
            }
        }
    }
}

} // namespace
