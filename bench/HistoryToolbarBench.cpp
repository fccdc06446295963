// The history toolbar on a history of 1000 clips: sort by name, which saves nothing, against
// a plain sort of the titles; archive all and delete all, which are full saves, against the
// save floor measured in the same run (encoding the file they write and writing it once
// with fsync).
#include "BenchFixture.h"

#include "browsers/HistoryToolbarCommands.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

constexpr int clipCount = 1000;

// 7919 and 1000 share no factor, so the 1000 titles are all different but out of order: i = 0, 1,
// 2 give the numbers 0, 919, 838.
QString title(int i) { return QStringLiteral("history clip %1").arg((i * 7919) % clipCount); }

struct HistoryRig : BenchStore {
    HistoryRig()
    {
        store.loadSavedClips(std::nullopt, false);
        refill();
        store.saveHistory();
    }
    void refill()
    {
        ClipboardStore::Clips clips;
        for (int i = 0; i < clipCount; ++i) {
            auto clip = ClipboardItem::create({{PasteboardType::string, (title(i) + QStringLiteral(" with its text")).toUtf8()}}, title(i),
                std::nullopt);
            // Moves each clip one second further back than the one before it, so the list runs
            // from newest to oldest.
            clip->createdAt = clip->createdAt.addSecs(-i);
            clips.push_back(clip);
        }
        store.history = std::move(clips);
    }
    // Shuffles a copy of the list and assigns it back whole. Without this the sort benchmark would
    // be handed the order its previous pass left behind.
    void shuffle()
    {
        auto clips = store.history();
        std::shuffle(clips.begin(), clips.end(), random);
        store.history = std::move(clips);
    }
    std::mt19937 random {7};
    HistoryToolbarCommands commands {store};
};

// One rig serves all the benchmarks here, so each has to leave a history that the next can use.
HistoryRig& rig()
{
    static HistoryRig shared;
    return shared;
}

void BM_HistorySortByName_Floor(benchmark::State& state)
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
    }
}
BENCHMARK(BM_HistorySortByName_Floor)->Unit(benchmark::kMicrosecond);

void BM_HistorySortByName(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state) {
        state.PauseTiming();
        r.shuffle();
        state.ResumeTiming();
        r.commands.run(HistoryToolbarCommands::Command::sortByName);
    }
}
BENCHMARK(BM_HistorySortByName)->Unit(benchmark::kMicrosecond);

void BM_HistoryArchiveAll_SaveFloor(benchmark::State& state)
{
    auto& r = rig();
    auto archive = ClipSet::create(QStringLiteral("floor"));
    archive->clips = r.store.history();
    for (auto _ : state)
        r.writeOnce(ClipboardStore::encodeClipSet(*archive));
}
BENCHMARK(BM_HistoryArchiveAll_SaveFloor)->Unit(benchmark::kMillisecond);

void BM_HistoryArchiveAll(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state) {
        r.commands.run(HistoryToolbarCommands::Command::archiveAll);
        state.PauseTiming();
        // Removes the archive just made, with the clock stopped, so that archives do not pile up
        // from pass to pass. This relies on the new archive being the active clip set after the
        // command.
        r.store.deleteArchive(*r.store.activeClipSet());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryArchiveAll)->Unit(benchmark::kMillisecond);

void BM_HistoryDeleteAll_SaveFloor(benchmark::State& state)
{
    auto& r = rig();
    // The empty history is encoded once, ahead of the loop, so the loop times the write alone.
    auto bytes = ClipboardStore::encodeHistory({});
    for (auto _ : state)
        r.writeOnce(bytes);
}
BENCHMARK(BM_HistoryDeleteAll_SaveFloor)->Unit(benchmark::kMillisecond);

void BM_HistoryDeleteAll(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state) {
        state.PauseTiming();
        // The command clears the history, so each pass first puts the clips back and saves them
        // outside the timing.
        r.refill();
        r.store.saveHistory();
        state.ResumeTiming();
        r.commands.run(HistoryToolbarCommands::Command::deleteAll);
    }
    // The last pass ends with a deletion; this restores the shared history in memory for whichever
    // benchmark uses the rig next.
    r.refill();
}
BENCHMARK(BM_HistoryDeleteAll)->Unit(benchmark::kMillisecond);

}
