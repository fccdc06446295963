// Recording copies as they happen on a private X server: how many of 100 quick copies are
// kept, how long a copy takes to become a clip, as a ratio to a bare read of the same data in
// the same run, how long an owner listing very many types holds the loop, and how long a
// single read is held by an owner that never ends.
#include "e2e/CaptureDesktop.h"
#include "platform/x11/X11SelectionCapture.h"
#include "platform/x11/X11SelectionReader.h"
#include "platform/x11/X11SelectionTargets.h"
#include "support/NoiseImage.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <set>

using namespace std::chrono_literals;

namespace {

void spinFor(std::chrono::milliseconds time)
{
    XServerFixture::waitUntil([] { return false; }, time);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double smallest(std::vector<double> const& v) { return *std::min_element(v.begin(), v.end()); }

// The least work that reads a selection: one ConvertSelection, and the pieces of an
// incremental answer, on a connection of its own in this process.
class BareReader {
public:
    explicit BareReader(QByteArray const& display)
        : m_connection(X11SelectionConnection::open(display))
    {
    }
    std::optional<QByteArray> read(QString const& target, X11SelectionReader::Limits limits = {})
    {
        if (!m_connection)
            return std::nullopt;
        X11SelectionReader reader(*m_connection, m_connection->atom("CLIPBOARD"), [](xcb_generic_event_t*) { return true; });
        reader.limits = limits;
        auto result = reader.convert(m_connection->atom(target.toUtf8()), X11SelectionCapture::maxBytes);
        return result.reply ? std::optional(std::move(result.reply->data)) : std::nullopt;
    }

private:
    std::unique_ptr<X11SelectionConnection> m_connection;
};

// 100 texts copied by xclip, one every `gap` ms; the counter "kept" is how many became clips.
void BM_CopiesKeptOf100(benchmark::State& state)
{
    QString error;
    auto d = CaptureDesktop::start(&error);
    if (!d) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    auto const gap = std::chrono::milliseconds(state.range(0));
    int kept = 0;
    for (auto _ : state) {
        d->history.clear();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 100; ++i) {
            auto const due = std::chrono::milliseconds(i * gap.count());
            d->copyWithXclip("copy " + QByteArray::number(i));
            spinFor(std::max(0ms, due + gap - std::chrono::milliseconds(timer.elapsed())));
        }
        d->waitForClips(100, 3s);
        std::set<QByteArray> distinct;
        for (auto const& text : d->texts())
            distinct.insert(text);
        kept = int(distinct.size());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (d->history.size() != distinct.size())
            state.SkipWithError("a copy was recorded twice");
    }
    state.counters["kept"] = kept;
}
BENCHMARK(BM_CopiesKeptOf100)->Arg(600)->Arg(300)->Arg(150)->Arg(100)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// From the moment the copy takes the clipboard to the clip in the history; the counters give
// a bare read of the same data in this process (no program started, no pipe) and the ratio
// of the two (medians).
void BM_CopyToClip(benchmark::State& state, QByteArray data, QString target)
{
    QString error;
    auto d = CaptureDesktop::start(&error);
    if (!d) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    BareReader bare(d->x->display());
    std::vector<double> latencies, floors;
    for (auto _ : state) {
        auto const count = d->history.size();
        d->copyWithXclip(data, target);
        if (!d->waitForClips(count + 1, 30s) || d->history.front()->pasteboardData[target.startsWith("image") ? target : PasteboardType::string].size() != data.size()) {
            state.SkipWithError("the copy was not recorded whole");
            return;
        }
        double const latency = double(d->sinceOwnerChange.nsecsElapsed()) / 1e9;
        state.SetIterationTime(latency);
        latencies.push_back(latency);

        QElapsedTimer timer;
        timer.start();
        auto read = bare.read(target);
        floors.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (!read || read->size() != data.size()) {
            state.SkipWithError("the bare read did not read the copy");
            return;
        }
    }
    state.counters["floor_ms"] = median(floors) * 1000;
    state.counters["median_ms"] = median(latencies) * 1000;
    state.counters["ratio"] = median(latencies) / median(floors);
}
BENCHMARK_CAPTURE(BM_CopyToClip, text_1KB, QByteArray(1024, 'a'), QStringLiteral("UTF8_STRING"))
    ->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyToClip, png_8MB, noisePng(1450), QStringLiteral("image/png"))
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The longest the event loop went unserved while an owner listing `targets` types was
// recorded (`hold_ms`), against the same with an owner of 10 types (`floor_ms`), each on a
// server of its own; `types_ms` is one read of its types on the road of single reads, which
// waits for the owner's answer.
void BM_TypeListHold(benchmark::State& state)
{
    auto longestHold = [&](int targets, double* typesMs) -> std::optional<double> {
        QString error;
        auto d = CaptureDesktop::start(&error);
        if (!d)
            return std::nullopt;
        if (!d->startHostileOwner({"--mode", "slow", "--targets", QString::number(targets), "--delay", "0", "--size", "1"}, 60s))
            return std::nullopt;
        QElapsedTimer clock;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, clock.nsecsElapsed()); clock.restart(); });
        clock.start();
        tick.start(1);
        if (!d->waitForClips(1, 60s))
            return std::nullopt;
        spinFor(20ms);
        tick.stop();
        QElapsedTimer types;
        types.start();
        d->general->types();
        *typesMs = double(types.nsecsElapsed()) / 1e6;
        return double(longest) / 1e6;
    };
    int const targets = int(state.range(0));
    for (auto _ : state) {
        double typesMs = 0, floorTypesMs = 0;
        auto const hold = longestHold(targets, &typesMs);
        auto const floor = longestHold(10, &floorTypesMs);
        if (!hold || !floor) {
            state.SkipWithError("the owner was not recorded");
            return;
        }
        state.SetIterationTime(*hold / 1000);
        state.counters["hold_ms"] = *hold;
        state.counters["types_ms"] = typesMs;
        state.counters["floor_ms"] = *floor;
        state.counters["ratio"] = *hold / *floor;
    }
}
BENCHMARK(BM_TypeListHold)->Arg(40000)->Arg(400000)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ComputeStatistics("min", smallest)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// How long one single read (types(), dataForType()), which no road of the running program
// takes, holds the main thread against an owner that never ends (`hold_ms`), against the same
// read of an honest owner (`floor_ms`), each on a server of its own. Argument 0: a transfer
// without end that announced one piece (read up to the bound, as an announced size is only a
// lower bound), against one of that piece; 1: one that announced the bound, against one of
// exactly the bound; 2: a list of types without end, against a list of exactly the types that
// are looked at.
void BM_SingleReadHold(benchmark::State& state)
{
    auto const kind = state.range(0);
    QString const chunk = QString::number(4 << 20);
    QString const bound = QString::number(X11SelectionCapture::maxBytes);
    auto honestTransfer = [&](QString const& size) {
        return QStringList {"--mode", "drip", "--targets", "1", "--fill", "h", "--size", size, "--chunk", chunk, "--interval", "0"};
    };
    QStringList hostile {"--mode", "endless", "--chunk", chunk, "--interval", "0"};
    QStringList honest = honestTransfer(chunk);
    if (kind == 1) {
        hostile << "--announce" << bound;
        honest = honestTransfer(bound);
    } else if (kind == 2) {
        hostile = {"--mode", "endless-types", "--targets", "299", "--interval", "0"};
        honest = {"--mode", "slow", "--targets", QString::number(X11SelectionTargets::maxTargets - 1), "--delay", "0"};
    }
    auto hold = [&](QStringList const& options) -> std::optional<double> {
        QString error;
        auto d = CaptureDesktop::start(&error);
        if (!d)
            return std::nullopt;
        d->monitor->stop();
        auto const before = d->general->changeCount();
        if (!d->startHostileOwner(options) || !XServerFixture::waitUntil([&] { return d->general->changeCount() != before; }))
            return std::nullopt;
        // Once asked, an owner keeps what it answers with: making half a gigabyte is its own
        // affair, not the read's.
        BareReader(d->x->display()).read(QStringLiteral("UTF8_STRING"), {.idle = 60s, .total = 60s});
        QElapsedTimer timer;
        timer.start();
        if (kind == 2)
            d->general->types();
        else
            d->general->dataForType(PasteboardType::string);
        return double(timer.nsecsElapsed()) / 1e6;
    };
    for (auto _ : state) {
        auto const held = hold(hostile);
        auto const floor = hold(honest);
        if (!held || !floor) {
            state.SkipWithError("the owner did not start");
            return;
        }
        state.SetIterationTime(*held / 1000);
        state.counters["hold_ms"] = *held;
        state.counters["floor_ms"] = *floor;
        state.counters["ratio"] = *held / *floor;
    }
}
BENCHMARK(BM_SingleReadHold)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ComputeStatistics("min", smallest)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}
