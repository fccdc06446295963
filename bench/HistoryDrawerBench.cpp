// The history drawer opened (content built and painted, a picture decoded on its worker and
// painted too) on a 10 MB text clip and on a 24-megapixel picture clip. Each is set against
// floors measured in the same run that do the least the drawer's result needs: decoding one
// screenful of the text and painting it in a plain text view, and decoding the picture once
// at the card's size; the same drawer on a one-line clip is there for information.
#include "BenchFixture.h"

#include "browsers/ui/ClipDetailDrawerView.h"
#include "browsers/ui/ClipDrawerPreviewCard.h"
#include "browsers/ui/DrawerPanelWidget.h"
#include "support/InMemoryPasteboard.h"
#include "support/ManualScheduler.h"
#include "support/RecordingSounds.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPlainTextEdit>

#include <memory>

namespace {

QByteArray tenMegabytesOfText()
{
    QByteArray line("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n");
    return line.repeated((10 << 20) / line.size());
}

// A photograph-sized picture (6000 × 4000) with some structure, as PNG.
QByteArray twentyFourMegapixels()
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 160, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i)
        painter.fillRect(QRect((i * 97) % 6000, (i * 61) % 4000, 120, 80), QColor::fromHsv((i * 7) % 360, 180, 200));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Rig : BenchStore {
    Rig()
        : text(ClipboardItem::create({{PasteboardType::string, tenMegabytesOfText()}}, QStringLiteral("Lorem"), std::nullopt))
        , picture(ClipboardItem::create({{QStringLiteral("image/png"), twentyFourMegapixels()}}, QStringLiteral("Image"), std::nullopt))
    {
        prefs.saveClipsOnQuit = false;
        store.history = ClipboardStore::Clips {text, picture};
    }
    // The drawer's panel with its content for the clip, painted once.
    void open(std::shared_ptr<ClipboardItem> const& clip)
    {
        DrawerPanelWidget panel(nullptr, scheduler);
        ClipDetailDrawerView* view = nullptr;
        panel.setContentFactory([this, &view](std::shared_ptr<ClipboardItem> const& c) {
            auto model = std::make_unique<ClipDetailDrawerModel>(c, store, ClipDetailDrawerModel::Platform {scheduler, sounds, pasteboard, alerts});
            return view = new ClipDetailDrawerView(std::move(model));
        });
        panel.setContent(clip);
        panel.resize(250, 560);
        benchmark::DoNotOptimize(panel.grab());
        // Until the picture a worker decodes is in.
        while (view->previewCard()->isDecoding())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(panel.grab());
    }
    ManualScheduler scheduler;
    RecordingSounds sounds;
    InMemoryPasteboard pasteboard;
    std::shared_ptr<ClipboardItem> text;
    std::shared_ptr<ClipboardItem> picture;
};

Rig& rig()
{
    static Rig shared;
    return shared;
}

void BM_DrawerOpenOneLine_Floor(benchmark::State& state)
{
    auto& r = rig();
    auto line = ClipboardItem::create({{PasteboardType::string, "Lorem ipsum"}}, QStringLiteral("Lorem ipsum"), std::nullopt);
    for (auto _ : state)
        r.open(line);
}
BENCHMARK(BM_DrawerOpenOneLine_Floor)->Unit(benchmark::kMillisecond);

void BM_DrawerOpenTenMegabyteText_Floor(benchmark::State& state)
{
    auto const& bytes = rig().text->pasteboardData.at(PasteboardType::string);
    for (auto _ : state) {
        auto decoded = QString::fromUtf8(bytes.left(4096));
        QPlainTextEdit view;
        view.setPlainText(decoded.left(4096));
        view.resize(190, 340);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_DrawerOpenTenMegabyteText_Floor)->Unit(benchmark::kMillisecond);

void BM_DrawerOpenTenMegabyteText(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        r.open(r.text);
}
BENCHMARK(BM_DrawerOpenTenMegabyteText)->Unit(benchmark::kMillisecond);

void BM_DrawerOpenPicture24MP_Floor(benchmark::State& state)
{
    auto const& bytes = rig().picture->pasteboardData.at(QStringLiteral("image/png"));
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setScaledSize(reader.size().scaled(QSize(2 * ClipDrawerPreviewCard::maximumCardHeight, 2 * ClipDrawerPreviewCard::maximumCardHeight), Qt::KeepAspectRatio));
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(BM_DrawerOpenPicture24MP_Floor)->Unit(benchmark::kMillisecond);

void BM_DrawerOpenPicture24MP(benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
        r.open(r.picture);
}
BENCHMARK(BM_DrawerOpenPicture24MP)->Unit(benchmark::kMillisecond);

}
