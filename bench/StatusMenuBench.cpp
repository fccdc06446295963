// Rebuilding the tray menu: the outline (titles, thumbnails) and the Qt menu drawn from it.
#include "BenchFixture.h"

#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"
#include "support/ManualScheduler.h"
#include "support/NoiseImage.h"

#include "app/ApplicationHost.h"
#include "app/StatusBarController.h"
#include "app/ui/StatusBarMenu.h"
#include "model/ImageScaling.h"
#include "model/PreferencesManager.h"
#include "platform/FileSystem.h"
#include "platform/KeyEvents.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"
#include "store/ClipboardStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

namespace {

// A keyboard and mouse on which nothing is pressed, and which refuses to send keystrokes.
class NoKeys final : public KeyEvents {
public:
    bool postKeystroke(std::uint16_t, std::uint64_t) override { return false; }
    std::uint64_t modifierFlags() override { return 0; }
    bool isKeyDown(std::uint16_t) override { return false; }
    unsigned pressedMouseButtons() override { return 0; }
};
class NoSounds final : public Sounds {
public:
    void play(QString const&) override {}
    void beep() override {}
};
// An empty pasteboard that refuses writes. Its change count stays at 0, so a reader comparing
// counts sees no new copy, and its types are an empty list rather than no answer.
class NoPasteboard final : public Pasteboard {
public:
    std::optional<QStringList> types() override { return QStringList {}; }
    std::optional<QByteArray> dataForType(QString const&) override { return std::nullopt; }
    std::int64_t changeCount() const override { return 0; }
    std::int64_t clearContents() override { return 0; }
    std::int64_t declareTypes(QStringList const&) override { return 0; }
    bool setData(QByteArray const&, QString const&) override { return false; }
    bool setString(QString const&, QString const&) override { return false; }
};
class NoHost final : public ApplicationHost {
public:
    void activateIgnoringOtherApps() override {}
    void setActivationPolicy(ActivationPolicy) override {}
    void terminate() override {}
    bool pasteIntoFocusedTextField() override { return false; }
};

// Makes a different small picture for each seed: the number is drawn on it, and the hue moves on
// by 37 degrees per seed, so seed 1 gives 37 and seed 10 gives 370 - 360 = 10. If the PNG cannot
// be made, the result is empty data.
QByteArray thumbnail(int seed)
{
    QImage image(64, 48, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromHsv(seed * 37 % 360, 180, 220));
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(seed));
    // The painter has to let go of the image before it is read for scaling.
    painter.end();
    return ImageScaling::thumbnailPNGData(image, 64).value_or(QByteArray());
}

struct Fixture : BenchStore {
    // Runs posted tasks only when told, as the decodings asked for aside.
    ManualScheduler scheduler;
    // Jobs wait here until settle runs them or a benchmark throws them away, so decoding does not
    // slip into a measurement by itself.
    std::vector<std::function<void()>> asideJobs;
    NoKeys keys;
    NoSounds sounds;
    NoPasteboard general;
    NoHost host;

    // Puts the clips straight into the history. Those with odd numbers get a thumbnail, so a count
    // of 10 gives five: 1, 3, 5, 7 and 9.
    void fill(int count)
    {
        ClipboardStore::Clips clips;
        for (int i = 0; i < count; ++i) {
            auto text = QStringLiteral("Clip number %1 with a title long enough to be cut when it is shown in the menu").arg(i);
            auto clip = ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
            if (i % 2)
                clip->thumbnailData = thumbnail(i);
            clips.push_back(clip);
        }
        store.history = std::move(clips);
    }
    std::unique_ptr<StatusBarController> controller(bool withTray)
    {
        // Without a tray the factory returns null, so no StatusBarMenu is made and the outline can
        // be measured alone.
        StatusBarController::Platform platform {scheduler, keys, alerts, sounds, general, bundle, host,
            [withTray]() -> std::unique_ptr<StatusItem> {
                if (!withTray)
                    return nullptr;
                return std::make_unique<StatusBarMenu>();
            },
            {}, [this](std::function<void()> job) { asideJobs.push_back(std::move(job)); }};
        return std::make_unique<StatusBarController>(store, nullptr, std::move(platform));
    }
    // Every thumbnail and picture decoded aside and taken, as a menu rebuilt a while after
    // start-up has them.
    void settle()
    {
        // Finished jobs may post results, and taking those may ask for more jobs, so both queues
        // are worked in turn until no job is left.
        while (!asideJobs.empty()) {
            // The queue is emptied before its jobs run, so a job that adds another does not change
            // the vector being walked.
            for (auto& job : std::exchange(asideJobs, {}))
                job();
            scheduler.runPending();
        }
    }
};

// The outline alone, once the thumbnails are decoded aside: titles cut by characters.
void StatusMenuOutline(benchmark::State& state)
{
    Fixture fixture;
    fixture.fill(int(state.range(0)));
    auto controller = fixture.controller(false);
    // This first rebuild asks for the decodings and settle completes them; otherwise the loop
    // would time menus whose thumbnails are still missing.
    controller->rebuildMenu();
    fixture.settle();
    for (auto _ : state) {
        auto menu = controller->buildMenu();
        benchmark::DoNotOptimize(menu);
    }
}
BENCHMARK(StatusMenuOutline)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A whole rebuild: the outline and the Qt menu with its actions and icons.
void StatusMenuRebuild(benchmark::State& state)
{
    Fixture fixture;
    fixture.fill(int(state.range(0)));
    auto controller = fixture.controller(true);
    fixture.settle();
    for (auto _ : state) {
        controller->rebuildMenu();
        // Objects given to deleteLater wait for an event loop, which does not run here. Without
        // this call they would pile up from round to round; their deletion counts as part of the
        // rebuild.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(StatusMenuRebuild)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}

namespace {

// The menu start-up makes after opening 300 pictures of 2 MB of PNG, each with its thumbnail,
// read from a file: no picture of them has been decoded yet. What is decoded aside afterwards
// is not measured.
void StatusMenuAtStartAfterPictures(benchmark::State& state)
{
    Fixture fixture;
    std::vector<QByteArray> pictures;
    // Four pictures are enough for 300 clips: taken in turn, each serves 75 of them.
    for (quint32 seed = 1; seed <= 4; ++seed)
        pictures.push_back(noisePng(724, QImage::Format_ARGB32, seed));
    for (auto _ : state) {
        // The clips are made anew in each round, outside the timing, so that nothing decoded for
        // the last round's clips can be reused.
        state.PauseTiming();
        ClipboardStore::Clips clips;
        for (int i = 0; i < state.range(0); ++i) {
            clips.push_back(ClipboardItem::restore(QUuid::createUuid(), {{PasteboardType::png, pictures[std::size_t(i) % pictures.size()]}},
                QString(), thumbnail(i), i, QDateTime::currentDateTimeUtc()));
        }
        fixture.store.history = std::move(clips);
        state.ResumeTiming();
        // Timed from building the controller until its menu has been fetched.
        auto controller = fixture.controller(true);
        benchmark::DoNotOptimize(controller->menu());
        state.PauseTiming();
        // The jobs are dropped without running, and before the controller goes, so that none is
        // left over for the next round.
        fixture.asideJobs.clear();
        // Destroyed here by hand while the clock is stopped; left to the end of the scope, it
        // would go after timing has resumed and be counted.
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    // Gives the size of the first picture, so the report shows how large the encoded data really
    // was.
    state.counters["pictureMB"] = double(pictures.front().size()) / (1024 * 1024);
}
BENCHMARK(StatusMenuAtStartAfterPictures)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

}
