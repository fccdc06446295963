// The desktop road on a private X server: the idle cost of the pasteboard poller, the time
// from an outside copy to the clip in the store, and from a Ctrl+digit press to the
// keystroke arriving in the application in front.
#include "app/ClipboardMonitor.h"
#include "app/HotkeyManager.h"
#include "app/PasteEngine.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11HotkeyCenter.h"
#include "platform/x11/X11InputConnection.h"
#include "platform/x11/X11KeyEvents.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoLoginItem.h"
#include "support/NoiseImage.h"
#include "support/RecordingSounds.h"
#include "support/XServerFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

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
struct Desktop : HotkeyManagerDelegate {
    std::unique_ptr<XServerFixture> x;
    std::shared_ptr<X11InputConnection> connection;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<X11KeyEvents> keyEvents;
    std::unique_ptr<X11HotkeyCenter> hotkeyCenter;
    std::unique_ptr<X11Accessibility> accessibility;
    std::unique_ptr<X11Pasteboard> general, drag, primary;
    RecordingSounds sounds;
    QtScheduler scheduler;
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    std::unique_ptr<PreferencesManager> prefs;
    std::unique_ptr<PasteEngine> engine;
    std::unique_ptr<ClipboardMonitor> monitor;
    std::unique_ptr<HotkeyManager> hotkeys;
    std::vector<std::shared_ptr<ClipboardItem>> history;

    static std::unique_ptr<Desktop> start(benchmark::State& state)
    {
        auto d = std::make_unique<Desktop>();
        QString error;
        d->x = XServerFixture::start({.windowManager = true}, &error);
        if (!d->x) {
            state.SkipWithError(qPrintable(error));
            return nullptr;
        }
        auto const& display = d->x->display();
        d->connection = X11InputConnection::open(display);
        d->workspace = std::make_unique<X11Workspace>(d->connection, DesktopEntryIndex {});
        d->keyEvents = std::make_unique<X11KeyEvents>(d->connection);
        d->hotkeyCenter = std::make_unique<X11HotkeyCenter>(d->connection);
        d->accessibility = std::make_unique<X11Accessibility>(d->connection);
        d->general = X11Pasteboard::create(X11Pasteboard::generalSelection, display);
        d->drag = X11Pasteboard::create(X11Pasteboard::dragSelection, display);
        d->primary = X11Pasteboard::create("PRIMARY", display);
        d->prefs = std::make_unique<PreferencesManager>(d->defaults, d->bundle, d->loginItem);
        d->prefs->playKeyboardSound = false;
        d->prefs->storeDragAndDrop = true;
        d->engine = std::make_unique<PasteEngine>(
            PasteEngine::Platform {*d->general, *d->primary, *d->workspace, *d->keyEvents, *d->accessibility, d->sounds, d->scheduler},
            *d->prefs, PasteEngine::OwnApplication {::getpid(), {}});
        auto* raw = d.get();
        d->monitor = std::make_unique<ClipboardMonitor>(
            ClipboardMonitor::Platform {*d->general, *d->drag, *d->workspace, *d->keyEvents, d->sounds, d->scheduler}, *d->prefs,
            ClipboardMonitor::Store {
                [raw] { return raw->history.empty() ? nullptr : raw->history.front(); },
                [raw](std::shared_ptr<ClipboardItem> clip) { raw->history.insert(raw->history.begin(), clip); },
                [](int) {},
                [] {},
            });
        d->hotkeys = std::make_unique<HotkeyManager>(*d->hotkeyCenter, d->scheduler, *d->prefs, raw);
        d->engine->setClipboardMonitor(d->monitor.get());
        d->engine->setHotkeyManager(d->hotkeys.get());
        d->workspace->watchClipboardOwner([raw] { raw->monitor->pasteboardDidChange(); });
        return d;
    }

    ~Desktop() override
    {
        hotkeys.reset();
        monitor.reset();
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
    bool const polling = state.range(0) != 0;
    for (auto _ : state) {
        if (polling)
            d->monitor->start();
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
// Argument 0: the same process with the poller stopped, for comparison.
BENCHMARK(BM_PollerIdleCpuPerMinute)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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

// From the tick that sees an outside copy to the clip in the history (the tick itself comes
// at most 0.5 s after the copy, 0.25 s on average).
void BM_OutsideCopyToStore(benchmark::State& state, QByteArray data, QString target)
{
    auto d = Desktop::start(state);
    if (!d)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        auto count = d->history.size();
        if (!d->x->offerWithXclip(data, target)) {
            state.SkipWithError("xclip did not take the clipboard");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        d->monitor->poll();
        XServerFixture::waitUntil([&] { return d->history.size() > count; }, 30s);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (d->history.size() <= count || d->history.front()->pasteboardData.empty()) {
            state.SkipWithError("the copy was not recorded");
            return;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * data.size());
}
BENCHMARK_CAPTURE(BM_OutsideCopyToStore, text_1KB, QByteArray(1024, 'a'), QStringLiteral("UTF8_STRING"))
    ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OutsideCopyToStore, png_8MB, noisePng(1450), QStringLiteral("image/png"))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
