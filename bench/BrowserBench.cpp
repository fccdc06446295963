// The history browser with 1000 clips (50 of them 2 MB pictures, three 10 MB texts): opening to the first
// paint, repainting after a new clip, a held Down arrow, and the memory of the open
// window. Each is set against a floor measured in the same run: the least its result needs,
// painting the rows in sight (their titles on the list's background) into an image of the
// list's size, without widgets.
#include "BenchBrowserDesktop.h"
#include "BenchFixture.h"
#include "support/NoiseImage.h"

#include "browsers/BrowserClipListModel.h"
#include "browsers/ui/BrowserView.h"
#include "browsers/ui/BrowserWindowWidget.h"
#include "browsers/ui/HistoryClipList.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

long residentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

struct Rig : BenchStore, BenchBrowserDesktop {
    Rig()
    {
        BenchApplication {};
        prefs.saveClipsOnQuit = false;
        ClipboardStore::Clips clips;
        auto picture = noisePng(724, QImage::Format_RGB32);
        for (int i = 0; i < 1000; ++i) {
            PasteboardData data;
            if (i % 20 == 0)
                data[QStringLiteral("image/png")] = picture;
            else if (i % 333 == 1)
                data[PasteboardType::string] = QByteArray(10 << 20, 'x');
            else
                data[PasteboardType::string] = QByteArray("clip text number ") + QByteArray::number(i);
            clips.push_back(ClipboardItem::create(data, i % 20 == 0 ? QString() : QStringLiteral("clip text number %1").arg(i), std::nullopt));
        }
        store.history = clips;
    }
    std::unique_ptr<BrowserWindowWidget> open() { return openWindow(store, prefs, defaults, BrowserMode::history); }
};

Rig& rig()
{
    static Rig shared;
    return shared;
}

// The rows in sight of the app's list, painted by hand: a row's title on its background.
struct Floor {
    Floor()
    {
        auto window = rig().open();
        auto& list = window->view().list();
        size = list.viewport()->size();
        rowHeight = std::max(1, list.sizeHintForRow(0));
        for (int i = 0; i < 1000; ++i)
            titles << QStringLiteral("clip text number %1").arg(i);
    }
    QImage paint(int first) const
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int y = 0, row = first; y < size.height() && row < titles.size(); y += rowHeight, ++row)
            painter.drawText(QRect(8, y, size.width() - 16, rowHeight), Qt::AlignVCenter, titles[row]);
        return image;
    }
    QSize size;
    int rowHeight = 1;
    QStringList titles;
};

void BM_OpenToFirstPaint_Floor(benchmark::State& state)
{
    Floor floor;
    for (auto _ : state)
        benchmark::DoNotOptimize(floor.paint(0));
}
BENCHMARK(BM_OpenToFirstPaint_Floor)->Unit(benchmark::kMillisecond);

void BM_OpenToFirstPaint(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state) {
        auto window = r.open();
        benchmark::DoNotOptimize(window->grab());
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_RepaintAfterNewClip_Floor(benchmark::State& state)
{
    Floor floor;
    for (auto _ : state) {
        floor.titles.prepend(QStringLiteral("new"));
        benchmark::DoNotOptimize(floor.paint(0));
        floor.titles.removeLast();
    }
}
BENCHMARK(BM_RepaintAfterNewClip_Floor)->Unit(benchmark::kMicrosecond);

void BM_RepaintAfterNewClip(benchmark::State& state)
{
    auto& r = rig();
    auto window = r.open();
    auto& list = window->view().list();
    r.prefs.maxHistoryClips = 1000;
    for (auto _ : state) {
        r.store.addClip(ClipboardItem::create({{PasteboardType::string, "new"}}, QStringLiteral("new"), std::nullopt));
        r.scheduler.runPending();
        QApplication::processEvents();
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
}
BENCHMARK(BM_RepaintAfterNewClip)->Unit(benchmark::kMicrosecond);

template<class View>
void holdDown(benchmark::State& state, View& view, QWidget& target)
{
    // A keyboard of its own: Qt's default one outlives the application and crashes at exit.
    QInputDevice keyboard(QStringLiteral("bench keyboard"), 1, QInputDevice::DeviceType::Keyboard);
    int frames = 0;
    for (auto _ : state) {
        QKeyEvent down(QEvent::KeyPress, frames % 2000 < 1000 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier, 0, 0, 0, {}, false, 1, &keyboard);
        QApplication::sendEvent(&target, &down);
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.grab());
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

// A held arrow moves the highlight one row; at worst the rows in sight are painted again.
void BM_HeldDownArrow_Floor(benchmark::State& state)
{
    Floor floor;
    int frames = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(floor.paint(frames++ % 1000));
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeldDownArrow_Floor)->Unit(benchmark::kMicrosecond);

void BM_HeldDownArrow(benchmark::State& state)
{
    auto& r = rig();
    auto window = r.open();
    window->activateWindow();
    auto& list = window->view().list();
    // The offscreen platform does not always activate windows: arrows then are fed to
    // the controller as the key window would hand them on.
    struct Keys : QWidget {
        BrowserController& controller;
        explicit Keys(BrowserController& c) : controller(c) {}
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                controller.keyDown(static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down ? 125 : 126, true);
            return true;
        }
    } keys(window->controller());
    holdDown(state, *list.viewport(), keys);
}
BENCHMARK(BM_HeldDownArrow)->Unit(benchmark::kMicrosecond);

void BM_OpenWindowMemory(benchmark::State& state)
{
    auto& r = rig();
    long before = residentKilobytes();
    std::unique_ptr<BrowserWindowWidget> window;
    for (auto _ : state) {
        window = r.open();
        benchmark::DoNotOptimize(window->grab());
    }
    state.counters["resident_kB_added"] = static_cast<double>(residentKilobytes() - before);
}
BENCHMARK(BM_OpenWindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}
