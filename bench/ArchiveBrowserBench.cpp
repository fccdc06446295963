// The archive browser on an archive of 5000 clips: opening the window to its first paint,
// sort by name, lock all and delete all. Each is set against a floor measured in the same
// run: a plain Qt list of 5000 strings for the window; for the commands, which save the
// archive, encoding the archive and writing its bytes once with fsync (plus, for the sort,
// a plain sort of the 5000 titles).
#include "BenchBrowserDesktop.h"
#include "BenchFixture.h"

#include "browsers/ArchiveToolbarCommands.h"
#include "browsers/ui/BrowserWindowWidget.h"

#include <benchmark/benchmark.h>

#include <QListView>
#include <QStringListModel>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

constexpr int clipCount = 5000;

QString title(int i)
{
    // Titles whose order differs from the list's.
    return QStringLiteral("archived clip %1").arg((i * 7919) % clipCount);
}

struct ArchiveRig : BenchStore, BenchBrowserDesktop {
    ArchiveRig()
    {
        BenchApplication {};
        store.loadSavedClips(std::nullopt, false);
        refill();
    }
    void refill()
    {
        ClipSet::Clips clips;
        for (int i = 0; i < clipCount; ++i)
            clips.push_back(ClipboardItem::create({{PasteboardType::string, title(i).toUtf8()}}, title(i), std::nullopt));
        store.activeClipSet()->clips = std::move(clips);
    }
    void shuffle()
    {
        auto clips = store.activeClipSet()->clips();
        std::shuffle(clips.begin(), clips.end(), random);
        store.activeClipSet()->clips = std::move(clips);
    }
    std::unique_ptr<BrowserWindowWidget> open() { return openWindow(store, prefs, defaults, BrowserMode::archive); }
    std::mt19937 random {7};
    ArchiveToolbarCommands commands {store, {}};
};

ArchiveRig& rig()
{
    static ArchiveRig shared;
    return shared;
}

void BM_ArchiveOpenToFirstPaint_Floor(benchmark::State& state)
{
    BenchApplication {};
    QStringList rows;
    for (int i = 0; i < clipCount; ++i)
        rows << title(i);
    QStringListModel model(rows);
    for (auto _ : state) {
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(245, 340);
        view.show();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_ArchiveOpenToFirstPaint_Floor)->Unit(benchmark::kMillisecond);

void BM_ArchiveOpenToFirstPaint(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state) {
        auto window = r.open();
        benchmark::DoNotOptimize(window->grab());
    }
}
BENCHMARK(BM_ArchiveOpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_ArchiveSaveFloor(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        r.writeOnce(ClipboardStore::encodeClipSet(*r.store.activeClipSet()));
}
BENCHMARK(BM_ArchiveSaveFloor)->Unit(benchmark::kMillisecond);

void BM_ArchiveSortByName_Floor(benchmark::State& state)
{
    auto& r = rig();
    QStringList titles;
    for (int i = 0; i < clipCount; ++i)
        titles << title(i);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(titles.begin(), titles.end(), r.random);
        state.ResumeTiming();
        std::sort(titles.begin(), titles.end());
        r.writeOnce(ClipboardStore::encodeClipSet(*r.store.activeClipSet()));
    }
}
BENCHMARK(BM_ArchiveSortByName_Floor)->Unit(benchmark::kMillisecond);

void BM_ArchiveSortByName(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state) {
        state.PauseTiming();
        // Saved shuffled, so that the sorted archive is a change the sort must write.
        r.shuffle();
        r.store.saveArchives();
        state.ResumeTiming();
        r.commands.run(ArchiveToolbarCommands::Command::sortByName);
    }
}
BENCHMARK(BM_ArchiveSortByName)->Unit(benchmark::kMillisecond);

void BM_ArchiveLockAllThenUnlockAll(benchmark::State& state)
{
    auto& r = rig();
    bool lock = true;
    for (auto _ : state) {
        r.commands.setAllLocked(lock);
        lock = !lock;
    }
}
BENCHMARK(BM_ArchiveLockAllThenUnlockAll)->Unit(benchmark::kMillisecond);

void BM_ArchiveDeleteAll_Floor(benchmark::State& state)
{
    auto& r = rig();
    auto empty = ClipSet::create(QStringLiteral("empty"));
    auto bytes = ClipboardStore::encodeClipSet(*empty);
    for (auto _ : state)
        r.writeOnce(bytes);
}
BENCHMARK(BM_ArchiveDeleteAll_Floor)->Unit(benchmark::kMillisecond);

void BM_ArchiveDeleteAll(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state) {
        state.PauseTiming();
        r.refill();
        r.store.saveArchives();
        state.ResumeTiming();
        r.commands.deleteAll();
    }
    r.refill();
}
BENCHMARK(BM_ArchiveDeleteAll)->Unit(benchmark::kMillisecond);

}
