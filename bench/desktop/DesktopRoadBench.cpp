// The desktop road on a private X server: the idle cost of the pasteboard poller and the time
// from a Ctrl+digit press to the keystroke arriving in the application in front (the time
// from a copy to its clip is in CaptureBench).
#include "app/HotkeyManager.h"
#include "app/PasteEngine.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11HotkeyCenter.h"

#include "e2e/CaptureDesktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for a while without waking it for anything else.
void spin(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// The poller, the paste engine and the hotkeys over the real X11 platform.
struct Desktop : CaptureDesktop, HotkeyManagerDelegate {
    std::unique_ptr<X11HotkeyCenter> hotkeyCenter;
    std::unique_ptr<X11Accessibility> accessibility;
    std::unique_ptr<X11Pasteboard> primary;
    std::unique_ptr<PasteEngine> engine;
    std::unique_ptr<HotkeyManager> hotkeys;

    static std::unique_ptr<Desktop> start(benchmark::State& state)
    {
        auto d = std::make_unique<Desktop>();
        QString error;
        if (!d->open({.windowManager = true}, &error)) {
            state.SkipWithError(qPrintable(error));
            return nullptr;
        }
        d->hotkeyCenter = std::make_unique<X11HotkeyCenter>(d->connection);
        d->accessibility = std::make_unique<X11Accessibility>(d->connection);
        d->primary = X11Pasteboard::create("PRIMARY", d->x->display());
        d->prefs->storeDragAndDrop = true;
        d->engine = std::make_unique<PasteEngine>(
            PasteEngine::Platform {*d->general, *d->primary, *d->workspace, *d->keyEvents, *d->accessibility, d->sounds, d->scheduler},
            *d->prefs, PasteEngine::OwnApplication {::getpid(), {}});
        d->hotkeys = std::make_unique<HotkeyManager>(*d->hotkeyCenter, d->scheduler, *d->prefs, d.get());
        d->engine->setClipboardMonitor(d->monitor.get());
        d->engine->setHotkeyManager(d->hotkeys.get());
        return d;
    }

    ~Desktop() override
    {
        hotkeys.reset();
        engine.reset();
    }

    void handleHotkeyAction(HotkeyAction action) override
    {
        if (action.kind != HotkeyAction::Kind::pasteClip || action.value >= std::ssize(history))
            return;
        monitor->skipNextChange = true;
        hotkeys->unregisterArchivePasteArmHotkey();
        engine->pasteClip(*history[static_cast<std::size_t>(action.value)], false);
        scheduler.postAfter(1.0, [this] { hotkeys->registerArchivePasteArmHotkey(); });
    }
};

// CPU time the running poller costs with nothing copied, scaled to 60 s of wall time
// (ORLUNE_IDLE_SECONDS sets how long it is really watched; 60 measures the whole minute).
void BM_PollerIdleCpuPerMinute(benchmark::State& state)
{
    auto d = Desktop::start(state);
    if (!d)
        return;
    double watched = qEnvironmentVariableIntValue("ORLUNE_IDLE_SECONDS");
    if (watched <= 0)
        watched = 10;
    auto const mode = state.range(0);
    for (auto _ : state) {
        if (mode == 1)
            d->monitor->start();
        else if (mode == 2)
            d->monitor->start(d->wakeups());
        spin(500ms);
        auto before = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        spin(std::chrono::milliseconds(static_cast<int>(watched * 1000)));
        auto cpu = processCpuSeconds() - before;
        d->monitor->stop();
        state.SetIterationTime(cpu * 60.0 / (double(wall.elapsed()) / 1000.0));
    }
    state.counters["watched_s"] = watched;
}
// Argument 1: the poller ticking, as where the desktop cannot tell of changes; 2: woken by
// the desktop; 0: the same process with the poller stopped, the floor.
BENCHMARK(BM_PollerIdleCpuPerMinute)->Arg(1)->Arg(2)->Arg(0)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ComputeStatistics("min", [](std::vector<double> const& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// One tick with nothing new on either pasteboard.
void BM_PollerIdleTick(benchmark::State& state)
{
    auto d = Desktop::start(state);
    if (!d)
        return;
    for (auto _ : state)
        d->monitor->poll();
}
BENCHMARK(BM_PollerIdleTick)->Unit(benchmark::kMicrosecond);

// From Ctrl+1 pressed to the pasting Ctrl+V arriving in the window in front, less the fixed
// 0.2 s the paste waits before its keystroke.
void BM_HotkeyToKeystrokeBeyondDelay(benchmark::State& state)
{
    auto d = Desktop::start(state);
    if (!d)
        return;
    d->hotkeys->registerHotkeys();
    d->history = {ClipboardItem::create({{PasteboardType::string, "pasted"}}, QStringLiteral("pasted"), std::nullopt)};

    // The receiver: a window of its own client that takes the focus and logs its keys.
    xcb_connection_t* rc = xcb_connect(d->x->display().constData(), nullptr);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(rc)).data;
    xcb_window_t window = xcb_generate_id(rc);
    std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(rc, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 300, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    char const wmClass[] = "receiver\0Receiver";
    xcb_change_property(rc, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    xcb_map_window(rc, window);
    xcb_flush(rc);
    XServerFixture::waitUntil([&] {
        d->x->run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
        auto front = d->workspace->frontmostApplication();
        return front && front->handle == window;
    }, 10s);
    auto vKeycode = d->connection->keycodeForKeysym(0x76);

    // The user's key press, from another client.
    auto userConnection = X11InputConnection::open(d->x->display());
    X11KeyEvents user(userConnection);

    for (auto _ : state) {
        while (auto* e = xcb_poll_for_event(rc))
            std::free(e);
        QElapsedTimer timer;
        timer.start();
        user.postKeystroke(18, ModifierFlag::command);
        bool arrived = false;
        XServerFixture::waitUntil([&] {
            while (auto* e = xcb_poll_for_event(rc)) {
                auto const* key = reinterpret_cast<xcb_key_press_event_t const*>(e);
                if ((e->response_type & 0x7f) == XCB_KEY_PRESS && key->detail == vKeycode && (key->state & XCB_MOD_MASK_CONTROL))
                    arrived = true;
                std::free(e);
            }
            return arrived;
        }, 5s);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 - PasteEngine::pasteDelay);
        if (!arrived) {
            state.SkipWithError("the keystroke did not arrive");
            break;
        }
        state.PauseTiming();
        spin(1200ms);
        state.ResumeTiming();
    }
    xcb_disconnect(rc);
}
BENCHMARK(BM_HotkeyToKeystrokeBeyondDelay)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
