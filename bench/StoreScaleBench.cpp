#include "SaveFloors.h"
#include "StoreScaleHelpers.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"
#include "support/PostedTasks.h"

#include "model/PreferencesManager.h"
#include "platform/FileSystem.h"
#include "platform/MainBundle.h"
#include "store/ClipboardStore.h"
#include "store/EncodedHistory.h"
#include "store/HistoryElement.h"
#include "store/Sha256.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// Saving stores of the sizes people keep: 305 clips with five 8 MB pictures
// (about 54 MB on disk); with ORLUNE_BENCH_BIG=1 also 300 pictures of 2 MB (0.8 GB) and 300
// clips after one 200 MB text (267 MB encoded); with ORLUNE_BENCH_BIG=2 also 1000 pictures of
// 2 MB (2.8 GB, minutes and some 10 GB of memory and disk). Saving runs on the worker as in
// the application. Floors are measured on the same file in the same run. A copy's floor is
// what the file's format must cost: the unchanged bytes of the last file copied inside the
// kernel, the new clip's bytes written, fsync, rename; for information, a journal's: the new
// clip's bytes appended and one fsync. Opening them: StoreOpeningBench.

namespace {

struct Scale {
    char const* name;
    int texts;
    int pictures;
    int pictureBytes;
    int bigTextBytes;
    // 0: always measured; 1 and 2: with ORLUNE_BENCH_BIG at least that.
    int size;
};

Scale const scales[] = {
    {"305clips-54MB", 300, 5, 8 * 1024 * 1024, 0, 0},
    {"300x2MB-0.8GB", 0, 300, 2 * 1024 * 1024, 0, 1},
    {"300clips+200MBtext", 300, 0, 0, 200 * 1024 * 1024, 1},
    {"1000x2MB-2.8GB", 0, 1000, 2 * 1024 * 1024, 0, 2},
};

using namespace StoreScaleHelpers;

// Bytes this process handed to write(2) so far.
std::int64_t bytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

class ScaleFixture {
public:
    explicit ScaleFixture(Scale const& scale)
        : prefs(defaults, bundle, loginItem)
    {
        prefs.maxHistoryClips = 1000;
        prefs.noDoubleClips = false;
        {
            auto store = makeStore();
            store->loadSavedClips(std::nullopt, false);
            ClipboardStore::Clips clips;
            if (scale.bigTextBytes > 0) {
                auto text = randomBytes(scale.bigTextBytes / 4 * 3).toBase64();
                clips.push_back(ClipboardItem::create({{PasteboardType::string, text}}, QString::fromLatin1(text.left(60)), std::nullopt));
            }
            std::ranges::move(textsAndPictures(scale.texts, scale.pictures, scale.pictureBytes), std::back_inserter(clips));
            store->history = std::move(clips);
            store->saveHistory();
            historyFile = store->historyFileURL();
            folder = store->storeFolderURL();
        }
        measureFloors();
    }

    std::unique_ptr<ClipboardStore> makeStore()
    {
        return std::make_unique<ClipboardStore>(prefs, fileSystem, alerts, [this] { return dir.path(); });
    }

    void measureFloors()
    {
        auto floors = SaveFloors::measure(fileSystem, historyFile, (dir.path() + QStringLiteral("/floor")).toStdString(), *textClip(-2));
        formatFloorCPU = floors.formatCPU;
        journalFloorCPU = floors.journalCPU;
        fileBytes = attributesIfExists(historyFile, fileSystem)->size;
    }

    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    NoAlerts alerts;
    PosixFileSystem fileSystem;
    PreferencesManager prefs;
    QTemporaryDir dir;
    QString historyFile, folder;
    std::int64_t fileBytes = 0;
    double formatFloorCPU = 0, journalFloorCPU = 0;
};

ScaleFixture& fixtureFor(int index)
{
    static std::unique_ptr<ScaleFixture> fixtures[std::size(scales)];
    if (!fixtures[index])
        fixtures[index] = std::make_unique<ScaleFixture>(scales[index]);
    return *fixtures[index];
}

// An opened store saving on its worker, as the application runs it.
struct RunningStore {
    explicit RunningStore(ScaleFixture& f)
        : store(f.makeStore())
    {
        store->loadSavedClips(std::nullopt, false);
        store->saveInBackground(queue.poster());
        // The first save of a launch also proves the whole folder once: not a copy's cost.
        store->addClip(textClip(-1));
        store->finishSaving();
    }
    PostedTasks queue;
    std::unique_ptr<ClipboardStore> store;
};

// One text copy at a time, each save finished before the next: CPU of the whole process
// (main thread, worker, hashing thread) per copy, and how long the main thread was held.
void cpuPerTextCopy(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    RunningStore running(f);
    // The format's floor runs beside each copy, on the history file of that moment, so that
    // both see the same load.
    auto scratch = (f.dir.path() + QStringLiteral("/floor")).toStdString();
    auto piece = EncodedHistory::encode(*textClip(-2));
    SaveFloors::formatRun(f.fileSystem, f.historyFile, scratch, piece);
    double cpu = 0, floor = 0, held = 0, wall = 0;
    std::int64_t copies = 0;
    for (auto _ : state) {
        auto clip = textClip(int(copies));
        // Before the copy and after it in turn, so that neither inherits the other's leftovers.
        bool floorFirst = copies % 2 == 0;
        if (floorFirst)
            floor += SaveFloors::formatRun(f.fileSystem, f.historyFile, scratch, piece);
        auto cpuStart = cpuSeconds();
        auto wallStart = wallSeconds();
        running.store->addClip(clip);
        held += wallSeconds() - wallStart;
        running.store->finishSaving();
        auto elapsed = wallSeconds() - wallStart;
        wall += elapsed;
        cpu += cpuSeconds() - cpuStart;
        state.SetIterationTime(elapsed);
        if (!floorFirst)
            floor += SaveFloors::formatRun(f.fileSystem, f.historyFile, scratch, piece);
        ++copies;
    }
    f.fileSystem.removeFile(scratch);
    if (!running.store->persistenceReady)
        state.SkipWithError("saving stopped");
    auto perCopy = cpu / double(copies);
    auto floorPerCopy = floor / double(copies);
    state.counters["cpu_ms"] = perCopy * 1e3;
    state.counters["floor_cpu_ms"] = floorPerCopy * 1e3;
    state.counters["cpu_ratio"] = perCopy / floorPerCopy;
    state.counters["journal_cpu_ms"] = f.journalFloorCPU * 1e3;
    state.counters["journal_ratio"] = perCopy / f.journalFloorCPU;
    state.counters["wall_ms"] = wall / double(copies) * 1e3;
    state.counters["main_ms"] = held / double(copies) * 1e3;
    state.counters["file_MB"] = double(f.fileBytes) / 1e6;
}

// Copies 0.6 s apart, the main queue turning in between as in the application: bytes
// written per copy (saves that overlap coalesce) and the longest the main thread was held.
void burstOfCopies(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    int const copies = int(state.range(1));
    for (auto _ : state) {
        RunningStore running(f);
        auto written = bytesWritten();
        double longestHeld = 0;
        auto next = wallSeconds();
        for (int i = 0; i < copies; ++i) {
            auto clip = textClip(i);
            auto start = wallSeconds();
            running.store->addClip(clip);
            longestHeld = std::max(longestHeld, wallSeconds() - start);
            next += 0.6;
            auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(next - wallSeconds()));
            running.queue.runUntil([] { return false; }, until);
        }
        running.store->finishSaving();
        auto perCopy = double(bytesWritten() - written) / copies;
        state.counters["MB_written_per_copy"] = perCopy / 1e6;
        state.counters["file_MB"] = double(f.fileBytes) / 1e6;
        state.counters["longest_main_ms"] = longestHeld * 1e3;
        state.SetIterationTime(1);
    }
}

// Heap bytes in use, mapped blocks included.
std::int64_t heapInUse()
{
    auto info = ::mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

// Twenty 8 MB pictures copied one after the other into an empty store saving on its
// worker: the memory held per byte of picture once their saves are done.
void memoryPerPicture(benchmark::State& state)
{
    constexpr int count = 20;
    constexpr int bytes = 8 * 1024 * 1024;
    for (auto _ : state) {
        InMemoryUserDefaults defaults;
        MainBundle bundle {QVariantMap {}};
        NoLoginItem loginItem;
        NoAlerts alerts;
        PosixFileSystem fileSystem;
        PreferencesManager prefs(defaults, bundle, loginItem);
        QTemporaryDir dir;
        PostedTasks queue;
        ClipboardStore store(prefs, fileSystem, alerts, [&] { return dir.path(); });
        store.loadSavedClips(std::nullopt, false);
        store.saveInBackground(queue.poster());
        store.addClip(textClip(-1));
        store.finishSaving();
        auto baseline = heapInUse();
        for (int i = 0; i < count; ++i) {
            store.addClip(ClipboardItem::create({{PasteboardType::png, randomBytes(bytes)}}, QString(), std::nullopt));
            store.finishSaving();
        }
        auto held = double(heapInUse() - baseline);
        if (!store.persistenceReady)
            state.SkipWithError("saving stopped");
        state.counters["held_per_picture_byte"] = held / (double(count) * bytes);
        state.counters["held_MB"] = held / 1e6;
        state.SetIterationTime(1);
    }
}

// The first copy after an open or a "Reload history" against the copies after it: CPU of the
// whole process per copy. Each round opens the store afresh; a reload comes after the
// launch's first write, as the user can ask for it only then.
void firstCopyAfter(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    bool reload = state.range(1) != 0;
    double first = 0, later = 0;
    int rounds = 0, laterCopies = 0;
    for (auto _ : state) {
        PostedTasks queue;
        auto store = f.makeStore();
        store->loadSavedClips(std::nullopt, false);
        store->saveInBackground(queue.poster());
        if (reload) {
            store->addClip(textClip(-1));
            store->finishSaving();
            store->reloadHistoryFromDisk();
        }
        for (int i = 0; i < 4; ++i) {
            auto cpu = cpuSeconds();
            store->addClip(textClip(i));
            store->finishSaving();
            (i == 0 ? first : later) += cpuSeconds() - cpu;
            laterCopies += i > 0;
        }
        if (!store->persistenceReady)
            state.SkipWithError("saving stopped");
        ++rounds;
        state.SetIterationTime(1);
    }
    state.counters["first_cpu_ms"] = first / rounds * 1e3;
    state.counters["later_cpu_ms"] = later / laterCopies * 1e3;
    state.counters["ratio"] = (first / rounds) / (later / laterCopies);
}

// What telling a read file's elements costs (where each lies, its digest, whether it holds
// the encoder's bytes), taken on the whole file before it is parsed, against the floor of
// hashing the file once on one thread.
void elementsOfAFile(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    auto bytes = readWholeFile(f.historyFile, f.fileSystem);
    double cpu = 0, wall = 0, floorCPU = 0;
    for (auto _ : state) {
        auto cpuStart = cpuSeconds();
        auto wallStart = wallSeconds();
        benchmark::DoNotOptimize(HistoryElement::examineFile(bytes));
        wall += wallSeconds() - wallStart;
        cpu += cpuSeconds() - cpuStart;
        state.SetIterationTime(wallSeconds() - wallStart);
        floorCPU += SaveFloors::meanCPU(1, [&] { benchmark::DoNotOptimize(Sha256::hexDigest(bytes)); });
    }
    auto runs = double(state.iterations());
    state.counters["cpu_ms"] = cpu / runs * 1e3;
    state.counters["wall_ms"] = wall / runs * 1e3;
    state.counters["floor_cpu_ms"] = floorCPU / runs * 1e3;
    state.counters["cpu_ratio"] = cpu / floorCPU;
}

std::int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Resident memory around saves that encode as much as the budget of held encodings allows:
// the first copies after opening the history laid out by another writer (here, another
// indent before each clip), so that no element can be copied. Each save, once done, should
// leave resident memory where it found it (the rise as a share of what was resident before).
// The first one's CPU is what encoding the whole history costs.
void residentAroundSaves(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    auto other = f.dir.path() + QStringLiteral("/other");
    QDir().mkpath(other + QStringLiteral("/BrimvaleOrlune"));
    {
        QFile in(f.historyFile), out(other + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no copy of the history");
            return;
        }
        out.write(in.readAll().replace("\n  {", "\n {"));
    }
    for (auto _ : state) {
        PostedTasks queue;
        auto store = std::make_unique<ClipboardStore>(f.prefs, f.fileSystem, f.alerts, [&] { return other; });
        store->loadSavedClips(std::nullopt, false);
        store->saveInBackground(queue.poster());
        double worstRise = 0, firstRise = 0, firstCPU = 0;
        std::int64_t firstBefore = 0;
        for (int i = 0; i < 3; ++i) {
            auto before = residentBytes();
            auto cpu = cpuSeconds();
            store->addClip(textClip(i));
            store->finishSaving();
            auto rise = double(residentBytes() - before) / double(before);
            if (i == 0) {
                firstRise = rise;
                firstBefore = before;
                firstCPU = cpuSeconds() - cpu;
            }
            worstRise = std::max(worstRise, rise);
        }
        if (!store->persistenceReady)
            state.SkipWithError("saving stopped");
        auto info = ::mallinfo2();
        state.counters["resident_before_MB"] = double(firstBefore) / 1e6;
        state.counters["first_save_rise"] = firstRise;
        state.counters["first_save_cpu_ms"] = firstCPU * 1e3;
        state.counters["worst_rise"] = worstRise;
        state.counters["heap_in_use_MB"] = double(info.uordblks + info.hblkhd) / 1e6;
        state.counters["heap_free_held_MB"] = double(info.fordblks) / 1e6;
        state.SetIterationTime(1);
    }
    QDir(other).removeRecursively();
}

void registerAll()
{
    auto* setting = std::getenv("ORLUNE_BENCH_BIG");
    int big = setting ? std::atoi(setting) : 0;
    benchmark::RegisterBenchmark("StoreScale/memoryPerPicture/20x8MB", memoryPerPicture)->UseManualTime()->Iterations(1);
    for (int i = 0; i < int(std::size(scales)); ++i) {
        if (scales[i].size > big)
            continue;
        auto name = [&](char const* what) { return std::string("StoreScale/") + what + "/" + scales[i].name; };
        benchmark::RegisterBenchmark(name("cpuPerTextCopy").c_str(), cpuPerTextCopy)
            ->Arg(i)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(scales[i].size == 0 ? 20 : 6);
        benchmark::RegisterBenchmark(name("burst").c_str(), burstOfCopies)
            ->Args({i, scales[i].size == 0 ? 20 : 10})->UseManualTime()->Iterations(1);
        benchmark::RegisterBenchmark(name("residentAroundSaves").c_str(), residentAroundSaves)->Arg(i)->UseManualTime()->Iterations(1);
        benchmark::RegisterBenchmark(name("elementsOfAFile").c_str(), elementsOfAFile)->Arg(i)->UseManualTime()->Iterations(5);
        for (int reload : {0, 1})
            benchmark::RegisterBenchmark(name(reload ? "firstCopyAfterReload" : "firstCopyAfterOpen").c_str(), firstCopyAfter)
                ->Args({i, reload})->UseManualTime()->Iterations(scales[i].size == 0 ? 5 : 2);
    }
}

int const registered = (registerAll(), 0);

} // namespace
