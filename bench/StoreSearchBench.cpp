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
#include "store/CanonicalText.h"
#include <unicode/ustring.h>
static QString icuLower(QString const& t){ QString out(t.size()+16, Qt::Uninitialized); UErrorCode st=U_ZERO_ERROR; auto n=u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), reinterpret_cast<UChar const*>(t.utf16()), int32_t(t.size()), "", &st); if(st==U_BUFFER_OVERFLOW_ERROR){out.resize(n); st=U_ZERO_ERROR; n=u_strToLower(reinterpret_cast<UChar*>(out.data()), n, reinterpret_cast<UChar const*>(t.utf16()), int32_t(t.size()), "", &st);} out.resize(n); return out; }
namespace {
void TmpParts(benchmark::State& state)
{
    QRandomGenerator random(3);
    auto clips = clipsOf(300, 10 * 1024, random);
    int part = int(state.range(0));
    for (auto _ : state) {
        for (auto const& c : clips) {
            auto t = *c->plainText();
            if (part == 4) t = icuLower(t); else if (part >= 1) t = t.toLower();
            if (part >= 2) t = canonicalText(t);
            if (part >= 3) benchmark::DoNotOptimize(t.contains(QStringLiteral("zq\u00e9x")));
            benchmark::DoNotOptimize(t);
        }
    }
}
BENCHMARK(TmpParts)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
}
