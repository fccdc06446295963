// Sorting the history by name and searching the history and the archives.
#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "store/ClipSearch.h"
#include "store/ClipSorting.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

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

}
