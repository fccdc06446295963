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

// The least a search must do once the texts are folded: one pass over the folded bytes.
double foldedPassMilliseconds(std::vector<QByteArray> const& folded, QByteArray const& query)
{
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) {
        std::size_t found = 0;
        runs.push_back(millisecondsOf([&] {
            for (auto const& text : folded)
                found += memmem(text.constData(), size_t(text.size()), query.constData(), size_t(query.size())) != nullptr;
        }));
        benchmark::DoNotOptimize(found);
    }
    std::ranges::sort(runs);
    return runs[runs.size() / 2];
}

// The folded-text cache over the same 3000 clips (arg 1: 200 of them RTF only), as the
// store runs it: cold (the first search folds every clip), then p50 and p99 of the warm
// runs, against the floor of one pass over the folded bytes (the uncached search of the
// same run for information).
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
    auto floor = foldedPassMilliseconds(folded, foldedSearchText(query).toLatin1());
    std::vector<double> runs;
    for (auto _ : state)
        runs.push_back(millisecondsOf(cached));
    std::ranges::sort(runs);
    auto at = [&runs](double q) { return runs[std::min(runs.size() - 1, size_t(q * double(runs.size())))]; };
    state.counters["cold_ms"] = cold;
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["plain_ms"] = plain;
    state.counters["floor_ms"] = floor;
    state.counters["p50_x_floor"] = at(0.5) / floor;
    state.counters["p99_x_floor"] = at(0.99) / floor;
    state.counters["cache_MB"] = double(cache.foldedBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(SearchHistoryAndArchivesCached)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

}
