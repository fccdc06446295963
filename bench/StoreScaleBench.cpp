#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"
#include "support/PostedTasks.h"

#include "model/PreferencesManager.h"
#include "platform/FileSystem.h"
#include "platform/MainBundle.h"
#include "store/ClipboardStore.h"
#include "store/Sha256.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Saving stores of the sizes people keep: 305 clips with five 8 MB pictures
// (about 54 MB on disk), and 1000 pictures of 2 MB (about 2.7 GB; only with
// ORLUNE_BENCH_BIG=1, as it takes minutes and some 10 GB of memory and disk). Saving runs on
// the worker as in the application. Floors are measured on the same file in the same run:
// SHA-256 plus one write with fsync for a save. Opening them: StoreOpeningBench.

namespace {

struct Scale {
    char const* name;
    int texts;
    int pictures;
    int pictureBytes;
};

Scale const scales[] = {
    {"305clips-54MB", 300, 5, 8 * 1024 * 1024},
    {"1000x2MB-2.7GB", 0, 1000, 2 * 1024 * 1024},
};

QByteArray randomBytes(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return data;
}

std::shared_ptr<ClipboardItem> textClip(int index)
{
    auto text = QByteArray("copied text ") + QByteArray::number(index) + " " + randomBytes(120).toBase64();
    return ClipboardItem::create({{PasteboardType::string, text}}, QString::fromUtf8(text.left(60)), std::nullopt);
}

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto s = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
            for (int i = 0; i < scale.texts + scale.pictures; ++i) {
                bool picture = scale.texts == 0 || (i % (scale.texts / scale.pictures + 1) == 0 && pictures < scale.pictures);
                if (picture) {
                    ++pictures;
                    auto clip = ClipboardItem::create({{PasteboardType::png, randomBytes(scale.pictureBytes)}}, QString(), std::nullopt);
                    clip->isLocked = true;
                    clips.push_back(clip);
                } else {
                    clips.push_back(textClip(i));
                }
            }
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
        auto bytes = readWholeFile(historyFile, fileSystem);
        fileBytes = bytes.size();
        auto scratch = (dir.path() + QStringLiteral("/floor")).toStdString();
        double bestCPU = 1e9, bestWall = 1e9;
        for (int i = 0; i < 2; ++i) {
            auto cpu = cpuSeconds();
            auto wall = wallSeconds();
            benchmark::DoNotOptimize(Sha256::hexDigest(bytes));
            auto file = fileSystem.createFile(scratch, 0600);
            file->write(bytes.constData(), std::size_t(bytes.size()));
            file->sync();
            file->close();
            fileSystem.removeFile(scratch);
            bestCPU = std::min(bestCPU, cpuSeconds() - cpu);
            bestWall = std::min(bestWall, wallSeconds() - wall);
        }
        saveFloorCPU = bestCPU;
        saveFloorWall = bestWall;
    }

    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    NoAlerts alerts;
    PosixFileSystem fileSystem;
    PreferencesManager prefs;
    QTemporaryDir dir;
    QString historyFile, folder;
    int pictures = 0;
    std::int64_t fileBytes = 0;
    double saveFloorCPU = 0, saveFloorWall = 0;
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
    double cpu = 0, held = 0, wall = 0;
    std::int64_t copies = 0;
    for (auto _ : state) {
        auto clip = textClip(int(copies));
        auto cpuStart = cpuSeconds();
        auto wallStart = wallSeconds();
        running.store->addClip(clip);
        held += wallSeconds() - wallStart;
        running.store->finishSaving();
        auto elapsed = wallSeconds() - wallStart;
        wall += elapsed;
        cpu += cpuSeconds() - cpuStart;
        state.SetIterationTime(elapsed);
        ++copies;
    }
    if (!running.store->persistenceReady)
        state.SkipWithError("saving stopped");
    state.counters["cpu_ms"] = cpu / double(copies) * 1e3;
    state.counters["floor_cpu_ms"] = f.saveFloorCPU * 1e3;
    state.counters["cpu_ratio"] = cpu / double(copies) / f.saveFloorCPU;
    state.counters["wall_ratio"] = wall / double(copies) / f.saveFloorWall;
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

void registerAll()
{
    bool big = std::getenv("ORLUNE_BENCH_BIG") && std::string(std::getenv("ORLUNE_BENCH_BIG")) == "1";
    for (int i = 0; i < int(std::size(scales)); ++i) {
        if (i > 0 && !big)
            continue;
        auto name = [&](char const* what) { return std::string("StoreScale/") + what + "/" + scales[i].name; };
        benchmark::RegisterBenchmark(name("cpuPerTextCopy").c_str(), cpuPerTextCopy)
            ->Arg(i)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(i == 0 ? 20 : 3);
        benchmark::RegisterBenchmark(name("burst").c_str(), burstOfCopies)
            ->Args({i, i == 0 ? 20 : 10})->UseManualTime()->Iterations(1);
    }
}

int const registered = (registerAll(), 0);

} // namespace
