// Serving a big text Orlune owns: the count of its Latin-1 length, done once per text beside
// the loop, against a plain pass over the same bytes in the same run; and how long the loop is
// held while xclip reads the text as STRING against while it reads it as UTF8_STRING.
#include "platform/x11/X11Latin1Chunks.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/XServerFixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype kTextBytes = 150'000'000;

// Argument 0: ASCII; 1: two-byte characters; 2: characters beyond Latin-1, surrogate pairs and
// invalid bytes mixed.
QByteArray benchText(std::int64_t kind)
{
    QByteArray const pattern = kind == 0 ? QByteArray("plain words ")
        : kind == 1                      ? QByteArray("caf\xC3\xA9 \xC3\xBC")
                                         : QByteArray("a\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xD0\xB6 ");
    return pattern.repeated(kTextBytes / pattern.size());
}

// The least a count must do: read every byte once, as fast as the C library reads (no text
// here holds the byte looked for).
void const* plainPass(QByteArray const& text) { return std::memchr(text.constData(), '\x01', std::size_t(text.size())); }

void BM_Latin1Length(benchmark::State& state)
{
    QByteArray const text = benchText(state.range(0));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(plainPass(text));
        double const floor = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        benchmark::DoNotOptimize(X11Latin1Chunks::length(text));
        double const counted = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(counted);
        state.counters["count_ms"] = counted * 1e3;
        state.counters["floor_ms"] = floor * 1e3;
        state.counters["ratio"] = counted / floor;
        state.counters["MB_per_s"] = double(text.size()) / counted / 1e6;
    }
}
BENCHMARK(BM_Latin1Length)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The longest the loop went without serving a 10 ms timer while it lives.
class LoopWatch {
public:
    LoopWatch()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start(10);
    }
    qint64 longestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// One read by xclip of the text Orlune owns: its seconds and the loop's longest gap meanwhile.
struct Served {
    double seconds = 0;
    double gapMs = 0;
    bool whole = false;
};

Served readBy(XServerFixture& x, QString const& target, qsizetype expected)
{
    LoopWatch watch;
    QElapsedTimer timer;
    timer.start();
    auto const r = x.run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xclip -o -selection clipboard -t %1 | wc -c").arg(target)},
        {}, std::chrono::seconds(120));
    return {double(timer.nsecsElapsed()) / 1e9, double(watch.longestGapMs()), r.out.trimmed().toLongLong() == expected};
}

// Argument as for BM_Latin1Length. The read as UTF8_STRING is the floor; the first read as
// STRING counts the text, a second one finds it counted.
void BM_ServedTextHoldsTheLoop(benchmark::State& state)
{
    QString error;
    auto x = XServerFixture::start({}, &error);
    auto general = x ? X11Pasteboard::create(X11Pasteboard::generalSelection, x->display()) : nullptr;
    if (!general) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    QByteArray text = benchText(state.range(0));
    auto const latin1Length = *X11Latin1Chunks::length(text);
    auto const utf8Length = text.size();
    for (auto _ : state) {
        general->setData(text, PasteboardType::string);
        auto const utf8 = readBy(*x, QStringLiteral("UTF8_STRING"), utf8Length);
        auto const first = readBy(*x, QStringLiteral("STRING"), latin1Length);
        auto const again = readBy(*x, QStringLiteral("STRING"), latin1Length);
        if (!utf8.whole || !first.whole || !again.whole) {
            state.SkipWithError("a read did not give the whole text");
            return;
        }
        state.SetIterationTime(first.seconds);
        state.counters["utf8_s"] = utf8.seconds;
        state.counters["string_s"] = first.seconds;
        state.counters["string_again_s"] = again.seconds;
        state.counters["utf8_gap_ms"] = utf8.gapMs;
        state.counters["string_gap_ms"] = first.gapMs;
        state.counters["string_again_gap_ms"] = again.gapMs;
        state.counters["gap_ratio"] = std::max(first.gapMs, again.gapMs) / std::max(utf8.gapMs, 1.0);
    }
}
BENCHMARK(BM_ServedTextHoldsTheLoop)->Arg(0)->Arg(2)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}
