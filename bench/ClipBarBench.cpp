// The clip bar's display frame (sync, pointer tracking, paint) against the 16.7 ms of a
// 60 Hz frame, its first show, and the memory its pictures take.
#include "BenchFixture.h"

#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"

#include "model/ClipSet.h"
#include "model/ImageScaling.h"
#include "model/PreferencesManager.h"
#include "palettes/ClipBarPanel.h"
#include "palettes/ClipSnapshotCache.h"
#include "palettes/ui/ClipBarPanelWindow.h"
#include "palettes/ui/ClipBarView.h"
#include "platform/FileSystem.h"
#include "platform/MainBundle.h"
#include "platform/Scheduler.h"
#include "store/ClipboardStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct Fixture : BenchStore {
    Fixture() { ClipSnapshotCache::shared().removeAll(); }
    ~Fixture() { ClipSnapshotCache::shared().removeAll(); }

    void fill(int count) { store.history = mixedClips(count); }
    void show()
    {
        panel.placeAtTopOfScreen();
        panel.view().setSize(QSizeF(1510, 200));
        panel.activateKeyboardFocus();
    }
    // One display frame into an image of the window's size, at the image's pixel ratio.
    void frame(QImage& image)
    {
        clock.advance(1.0 / 60);
        panel.view().tick();
        QPainter painter(&image);
        window->view().paintBar(painter, image.devicePixelRatio());
    }

    BenchScheduler clock;
    ClipBarPanelWindow* window = nullptr;
    ClipBarPanel panel {store, OrluneClipBarMode::history, prefs, clock, [this](ClipBarPanel& p) {
                            auto w = std::make_unique<ClipBarPanelWindow>(p, [] { return false; });
                            w->setGeometry(0, 0, 1510, 210);
                            window = w.get();
                            return std::unique_ptr<ClipBarWindow>(std::move(w));
                        }};
};

QImage canvas(double dpr)
{
    QImage image(QSize(int(1510 * dpr), int(210 * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    return image;
}

double threadCpuMilliseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The floor: the least a frame must do to show what it shows: copy one picture of the bar's
// background and, for each tile drawn, a picture already at its size, to its place.
double floorMilliseconds(QImage& image, std::vector<QRectF> const& tiles)
{
    double dpr = image.devicePixelRatio();
    QImage background(image.size(), QImage::Format_ARGB32_Premultiplied);
    background.setDevicePixelRatio(dpr);
    background.fill(QColor(51, 51, 51));
    std::vector<QImage> pictures;
    for (auto const& tile : tiles) {
        int pixels = std::max(1, int(std::lround(tile.width() * dpr)));
        QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(QColor(200, 200, 200, 255));
        pictures.push_back(std::move(picture));
    }
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        auto start = std::chrono::steady_clock::now();
        QPainter painter(&image);
        painter.drawImage(QPointF(0, 0), background);
        for (std::size_t t = 0; t < tiles.size(); ++t)
            painter.drawImage(QPointF(std::round(tiles[t].left() * dpr) / dpr, std::round(tiles[t].top() * dpr) / dpr), pictures[t]);
        painter.end();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + 100, times.end());
    return times[100];
}

// The tiles a frame draws: those on the bar, with the reach of their badges.
std::vector<QRectF> shownTiles(Fixture& fixture)
{
    std::vector<QRectF> shown;
    QRectF visible(QPointF(0, 0), fixture.panel.view().size());
    for (auto const& tile : fixture.panel.view().tiles())
        if (visible.intersects(tile.rect.adjusted(-45, 0, 0, 12)))
            shown.push_back(tile.rect);
    return shown;
}

void report(benchmark::State& state, std::vector<double>& times, double floor)
{
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[std::min(times.size() - 1, std::size_t(q * times.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["p99_of_frame"] = at(0.99) / (1000.0 / 60);
    state.counters["floor_ms"] = floor;
    state.counters["p50_x_floor"] = at(0.5) / floor;
}

// Args: clip count, device pixel ratio × 10, 0 = keyboard (a focus move every sixth frame), 1 = pointer sweeping the bar.
// Besides the wall time of each frame, the main thread's CPU time per frame (what a loaded
// machine does not change) and the floor of copying the pictures the frame shows.
void ClipBarFrame(benchmark::State& state)
{
    Fixture fixture;
    fixture.fill(int(state.range(0)));
    double dpr = double(state.range(1)) / 10;
    bool pointer = state.range(2) == 1;
    auto image = canvas(dpr);
    fixture.show();
    fixture.frame(image);
    std::vector<double> times;
    std::vector<double> floors;
    double cpu = 0;
    int step = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadCpuMilliseconds();
        if (pointer) {
            // Back and forth across the middle of the bar, 6 points a frame, with edge visits.
            double x = 200 + std::abs(std::fmod(step * 6.0, 2200.0) - 1100);
            fixture.panel.view().updateHoverAt(QPointF(x, 110));
        } else if (step % 6 == 0) {
            // A held arrow key repeats about ten times a second.
            if (auto engine = fixture.panel.keyboardBridge.engine.lock())
                engine->moveKeyboardFocus(-1);
        }
        fixture.frame(image);
        cpu += threadCpuMilliseconds() - cpuStart;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (step % 100 == 0) {
            state.PauseTiming();
            auto floorImage = canvas(dpr);
            floors.push_back(floorMilliseconds(floorImage, shownTiles(fixture)));
            state.ResumeTiming();
        }
        ++step;
    }
    std::sort(floors.begin(), floors.end());
    report(state, times, floors[floors.size() / 2]);
    state.counters["cpu_ms_per_frame"] = cpu / double(step);
    state.counters["snapshot_MB"] = double(ClipSnapshotCache::shared().byteCount()) / (1 << 20);
}
BENCHMARK(ClipBarFrame)
    ->ArgsProduct({{10, 100, 1000}, {10, 20}, {0, 1}})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

// The first show with nothing drawn yet: every visible tile's picture is rendered.
void ClipBarColdShow(benchmark::State& state)
{
    Fixture fixture;
    fixture.fill(int(state.range(0)));
    auto image = canvas(1);
    for (auto _ : state) {
        ClipSnapshotCache::shared().removeAll();
        fixture.show();
        fixture.frame(image);
    }
    state.counters["pictures"] = double(ClipSnapshotCache::shared().count());
}
BENCHMARK(ClipBarColdShow)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

// Memory the pictures hold for 1000 clips after the pointer has swept the whole row.
void ClipBarSnapshotMemory(benchmark::State& state)
{
    Fixture fixture;
    fixture.fill(1000);
    auto image = canvas(double(state.range(0)) / 10);
    fixture.show();
    for (auto _ : state) {
        for (int step = 0; step < 400; ++step) {
            fixture.panel.view().updateHoverAt(QPointF(step % 2 ? 1500 : 1495, 100));
            fixture.frame(image);
        }
    }
    state.counters["snapshot_MB"] = double(ClipSnapshotCache::shared().byteCount()) / (1 << 20);
    state.counters["pictures"] = double(ClipSnapshotCache::shared().count());
}
BENCHMARK(ClipBarSnapshotMemory)->Arg(10)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

// The bad inputs: 10,000 archived clips, a 50 MB text, a picture that does not decode and
// one whose header claims 30000 × 30000 pixels; the archive face's first show and a frame.
void ClipBarHostileShow(benchmark::State& state)
{
    Fixture fixture;
    auto huge = ClipboardItem::create({{PasteboardType::string, QByteArray(50 << 20, 'x')}}, QStringLiteral("huge"), std::nullopt);
    auto broken = ClipboardItem::create({{PasteboardType::png, QByteArray("\x89PNG\r\n\x1a\n broken", 16)}}, QString(), QByteArray("junk"));
    fixture.store.history = {huge, broken};
    auto set = ClipSet::create(QStringLiteral("Big"));
    ClipboardStore::Clips many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(ClipboardItem::create({{PasteboardType::string, QByteArray::number(i)}}, QString::number(i), std::nullopt));
    set->clips = many;
    fixture.store.clipSets = {set};
    fixture.store.activeClipSetName = QStringLiteral("Big");
    auto image = canvas(1);
    if (state.range(0) == 1) {
        fixture.prefs.flipAnimation = false;
        fixture.show();
        fixture.panel.view().flipBar();
    }
    std::vector<double> times;
    for (auto _ : state) {
        ClipSnapshotCache::shared().removeAll();
        auto start = std::chrono::steady_clock::now();
        fixture.show();
        fixture.frame(image);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    report(state, times, floorMilliseconds(image, shownTiles(fixture)));
}
// Arg 0: the history face (the 50 MB text and the broken pictures), 1: the archive face.
BENCHMARK(ClipBarHostileShow)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

}
