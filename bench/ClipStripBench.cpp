// The clip strip's display frame (pointer tracking, springs, paint) against the 16.7 ms of a
// 60 Hz frame, and one filter keystroke over a big history against a plain search of its bytes.
#include "BenchFixture.h"

#include "support/RecordingKeyEvents.h"

#include "palettes/AnimatedClipBrowserPanel.h"
#include "palettes/ClipSnapshotCache.h"
#include "palettes/ui/AnimatedClipBrowserPanelWindow.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

void report(benchmark::State& state, std::vector<double>& times, double floor)
{
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[std::min(times.size() - 1, std::size_t(q * double(times.size())))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["p99_of_frame"] = at(0.99) / (1000.0 / 60);
    state.counters["floor_ms"] = floor;
    state.counters["p50_x_floor"] = at(0.5) / floor;
}

// Words that never spell the filter typed below.
QByteArray prose(std::size_t bytes, unsigned seed)
{
    static char const* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed",
        "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore", "magna", "aliqua"};
    std::mt19937 random(seed);
    QByteArray text;
    text.reserve(qsizetype(bytes + 16));
    while (std::size_t(text.size()) < bytes) {
        text += words[random() % std::size(words)];
        text += random() % 9 ? ' ' : '\n';
    }
    text.truncate(qsizetype(bytes));
    return text;
}

struct Fixture : BenchStore {
    Fixture()
    {
        prefs.clipSize = 80;
        prefs.clipMagnification = 1.5;
        panel.show();
        window->resize(1232, window->height());
    }

    BenchScheduler clock;
    RecordingKeyEvents keyEvents;
    ClipSnapshotCache cache;
    AnimatedClipBrowserPanelWindow* window = nullptr;
    AnimatedClipBrowserPanel panel {{store, prefs, clock, keyEvents, cache}, BrowserMode::history, [this](AnimatedClipBrowserPanel& p) {
                                        auto w = std::make_unique<AnimatedClipBrowserPanelWindow>(p, [] { return false; });
                                        window = w.get();
                                        return std::unique_ptr<AnimatedClipBrowserPanel::Window>(std::move(w));
                                    }};
};

// Args: 0 = keyboard (a selection move every sixth frame), 1 = pointer sweeping the strip.
void ClipStripFrame(benchmark::State& state)
{
    Fixture fixture;
    fixture.store.history = mixedClips(1000);
    auto& view = fixture.panel.view();
    auto* window = fixture.window;
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    auto frame = [&] {
        fixture.clock.advance(1.0 / 60);
        view.advanceAnimations();
        window->render(&image);
    };
    frame();
    // The floor: copying a picture of the strip's background and, for each card in sight, a
    // picture already at its magnified size, to its place.
    QImage background(image.size(), QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(236, 236, 236));
    std::vector<std::pair<QPointF, QImage>> cards;
    for (int i = 0; i < int(view.filteredClips().size()); ++i) {
        double x = view.cardCenter(i) - view.scrollOffset();
        if (x < -view.slotWidth() || x > image.width() + view.slotWidth())
            continue;
        int side = int(std::lround(view.clipSize() * view.cardLook(i).magnification));
        QImage card(side, side, QImage::Format_ARGB32_Premultiplied);
        card.fill(QColor(255, 255, 255));
        cards.emplace_back(QPointF(std::round(x - side / 2.0), 8), std::move(card));
    }
    std::vector<double> floors;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        QPainter painter(&image);
        painter.drawImage(QPointF(0, 0), background);
        for (auto const& [at, card] : cards)
            painter.drawImage(at, card);
        painter.end();
        floors.push_back(milliseconds(start));
    }
    std::nth_element(floors.begin(), floors.begin() + 100, floors.end());
    bool pointer = state.range(0) == 1;
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (pointer) {
            // Back and forth across the visible strip, 6 points a frame, visiting both end zones.
            double visible = std::abs(std::fmod(step * 6.0, 2400.0) - 1200);
            view.updateMouseX(visible + view.scrollOffset());
        } else if (step % 6 == 0) {
            view.moveSelection(step % 600 < 300 ? +1 : -1);
        }
        frame();
        times.push_back(milliseconds(start));
        ++step;
    }
    report(state, times, floors[100]);
}
BENCHMARK(ClipStripFrame)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

// A clock that keeps what is posted until it is told to run it, as the next turn would.
class TurnScheduler final : public Scheduler {
public:
    void post(std::function<void()> task) override { m_posted.push_back(std::move(task)); }
    void postAfter(double, std::function<void()>) override {}
    std::unique_ptr<Timer> startTimer(double, bool, std::function<void()>) override { return m_clock.startTimer(0, false, {}); }
    double now() const override { return m_clock.now(); }
    void runNextTurn()
    {
        auto posted = std::exchange(m_posted, {});
        for (auto& task : posted)
            task();
    }

private:
    BenchScheduler m_clock;
    std::vector<std::function<void()>> m_posted;
};

// One keystroke of the filter over 1000 clips of 10 KB and three of 1 MB: the first one in
// a strip just shown (its texts folded on the turn after the show: prepare_ms holds the
// main thread that long) and the next ones, against one search of every clip's raw bytes.
// Args: 0 = the first keystroke, 1 = a later one.
void ClipStripFilterKeystroke(benchmark::State& state)
{
    BenchStore fixture;
    TurnScheduler clock;
    RecordingKeyEvents keyEvents;
    ClipSnapshotCache cache;
    ClipboardStore::Clips clips;
    for (int i = 0; i < 1003; ++i) {
        auto text = prose(i < 3 ? (1u << 20) : 10 * 1024, unsigned(i));
        clips.push_back(ClipboardItem::create({{PasteboardType::string, text}}, QString::fromLatin1(text.left(60)), std::nullopt));
    }
    fixture.store.history = clips;
    std::vector<double> floors;
    for (int i = 0; i < 20; ++i) {
        auto start = Clock::now();
        int found = 0;
        for (auto const& clip : clips)
            found += clip->pasteboardData.at(PasteboardType::string).contains("qu");
        benchmark::DoNotOptimize(found);
        floors.push_back(milliseconds(start));
    }
    std::nth_element(floors.begin(), floors.begin() + 10, floors.end());
    bool later = state.range(0) == 1;
    std::optional<AnimatedClipBrowserView> view;
    std::vector<double> times;
    std::vector<double> prepares;
    for (auto _ : state) {
        state.PauseTiming();
        if (!later || !view) {
            view.emplace(AnimatedClipBrowserView::Platform {fixture.store, fixture.prefs, clock, keyEvents, cache}, BrowserMode::history);
            view->prepareFilter();
            auto start = Clock::now();
            clock.runNextTurn();
            prepares.push_back(milliseconds(start));
        }
        view->clearFilter();
        view->appendTypedCharacters(QStringLiteral("q"));
        if (later)
            view->filteredClips();
        state.ResumeTiming();
        auto start = Clock::now();
        view->appendTypedCharacters(QStringLiteral("u"));
        benchmark::DoNotOptimize(view->filteredClips().size());
        times.push_back(milliseconds(start));
    }
    report(state, times, floors[10]);
    std::ranges::sort(prepares);
    state.counters["prepare_ms"] = prepares[prepares.size() / 2];
}
BENCHMARK(ClipStripFilterKeystroke)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

}
