// Sorting the history by name and searching the history and the archives.
#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "store/ClipSearch.h"
#include "store/ClipSorting.h"
#include "store/FoldedTextCache.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clips = std::vector<std::shared_ptr<ClipboardItem>>;

QString randomWords(int bytes, QRandomGenerator& random)
{
    static char const letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ \u00e9\u00fc";
    QString text;
    text.reserve(bytes);
    auto pool = QString::fromUtf8(letters);
    while (text.size() < bytes)
        text += pool[random.bounded(int(pool.size()))];
    return text;
}

Clips clipsOf(int count, int textBytes, QRandomGenerator& random)
{
    Clips clips;
    for (int i = 0; i < count; ++i) {
        auto text = randomWords(textBytes, random);
        clips.push_back(ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, ClipboardItem::titleFromText(text), std::nullopt));
    }
    return clips;
}

void SortHistoryByName(benchmark::State& state)
{
    QRandomGenerator random(7);
    auto clips = clipsOf(1000, 300, random);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = clips;
        state.ResumeTiming();
        sortClipsByTitle(copy);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(SortHistoryByName)->Unit(benchmark::kMillisecond);

// 1000 history clips and two archives of 1000 clips, every text 10 KB.
void SearchHistoryAndArchives(benchmark::State& state)
{
    QRandomGenerator random(11);
    auto history = clipsOf(1000, 10 * 1024, random);
    std::vector<std::shared_ptr<ClipSet>> sets {ClipSet::create("one", clipsOf(1000, 10 * 1024, random)),
        ClipSet::create("two", clipsOf(1000, 10 * 1024, random))};
    auto scope = ClipSearchScope(state.range(0));
    for (auto _ : state) {
        auto found = searchClips(QStringLiteral("Zq\u00e9x"), scope, history, sets);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(SearchHistoryAndArchives)
    ->Arg(int(ClipSearchScope::historyAndArchive))
    ->Arg(int(ClipSearchScope::historyOnly))
    ->Unit(benchmark::kMillisecond);


Clips rtfClipsOf(int count, int textBytes, QRandomGenerator& random)
{
    Clips clips;
    for (int i = 0; i < count; ++i) {
        auto rtf = "{\\rtf1\\ansi " + randomWords(textBytes, random).toLatin1() + "}";
        clips.push_back(ClipboardItem::create({{PasteboardType::rtf, rtf}}, QString(), std::nullopt));
    }
    return clips;
}

double millisecondsOf(auto run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The threads the search shares its matching among.
std::size_t searchThreads(std::vector<QByteArray> const& folded)
{
    std::size_t bytes = 0;
    for (auto const& text : folded)
        bytes += std::size_t(text.size());
    return FoldedTextCache::threadsFor(folded.size(), bytes);
}

// The least a search must do once the texts are folded: one pass over the folded bytes, cut
// into as many runs of clips as the search cuts them, on as many threads; its milliseconds.
double foldedPassMilliseconds(std::vector<QByteArray> const& folded, QByteArray const& query, std::size_t threads)
{
    std::vector<char> found(folded.size(), 0);
    auto pass = [&](std::size_t from, std::size_t to) {
        for (auto i = from; i < to; ++i)
            found[i] = memmem(folded[i].constData(), size_t(folded[i].size()), query.constData(), size_t(query.size())) != nullptr;
    };
    auto const chunk = (folded.size() + threads - 1) / threads;
    auto ms = millisecondsOf([&] {
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(pass, std::min(t * chunk, folded.size()), std::min((t + 1) * chunk, folded.size()));
        pass(0, std::min(chunk, folded.size()));
    });
    benchmark::DoNotOptimize(found);
    return ms;
}

// The folded-text cache over the same 3000 clips (arg 1: 200 of them RTF only), as the
// store runs it: cold (the first search folds every clip), then p50 and p99 of the warm
// runs, against the floor of one pass over the folded bytes on the search's threads, taken
// before each search so that both meet the same load (the uncached search of the same run
// for information).
void SearchHistoryAndArchivesCached(benchmark::State& state)
{
    QRandomGenerator random(11);
    auto history = clipsOf(1000, 10 * 1024, random);
    if (state.range(0))
        std::ranges::copy(rtfClipsOf(200, 10 * 1024, random), history.begin());
    std::vector<std::shared_ptr<ClipSet>> sets {ClipSet::create("one", clipsOf(1000, 10 * 1024, random)),
        ClipSet::create("two", clipsOf(1000, 10 * 1024, random))};
    auto const query = QStringLiteral("Zq\u00e9x");
    auto const scope = ClipSearchScope::historyAndArchive;
    FoldedTextCache cache;
    auto cached = [&] {
        auto found = searchClipsInBatch(query, scope, history, sets,
            [&cache](auto const& clips, QString const& q) { return cache.matchAll(clips, q); });
        benchmark::DoNotOptimize(found);
    };
    auto cold = millisecondsOf(cached);
    auto plain = millisecondsOf([&] { benchmark::DoNotOptimize(searchClips(query, scope, history, sets)); });
    std::vector<QByteArray> folded;
    auto addFolded = [&folded](auto const& clips) {
        for (auto const& clip : clips)
            folded.push_back(foldedSearchText(clip->plainText().value_or(QString())).toLatin1());
    };
    addFolded(history);
    for (auto const& set : sets)
        addFolded(set->clips());
    auto const threads = searchThreads(folded);
    auto const foldedQuery = foldedSearchText(query).toLatin1();
    std::vector<double> runs, floors;
    for (auto _ : state) {
        floors.push_back(foldedPassMilliseconds(folded, foldedQuery, threads));
        runs.push_back(millisecondsOf(cached));
    }
    std::ranges::sort(runs);
    std::ranges::sort(floors);
    auto at = [&runs](double q) { return runs[std::min(runs.size() - 1, size_t(q * double(runs.size())))]; };
    auto const floor = floors[floors.size() / 2];
    state.counters["cold_ms"] = cold;
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["plain_ms"] = plain;
    state.counters["floor_ms"] = floor;
    state.counters["floor_p99_ms"] = floors[std::min(floors.size() - 1, size_t(0.99 * double(floors.size())))];
    state.counters["threads"] = double(threads);
    state.counters["p50_x_floor"] = at(0.5) / floor;
    state.counters["p99_x_floor"] = at(0.99) / floor;
    state.counters["cache_MB"] = double(cache.foldedBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(SearchHistoryAndArchivesCached)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

}
