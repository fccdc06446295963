/*
 * Registers Google Benchmark cases for the clip services while static objects are initialised,
 * without building any input text at that point. When a text case runs, it fetches its input,
 * takes the fastest of five floor runs, then times the service between the same decode and encode.
 * The picture cases prepare their own data and stub platform objects, and share the measuring loop
 * that writes the time, the floor and their ratio.
 */
#include "model/ClipboardItem.h"
#include "platform/Alerts.h"
#include "platform/SavePanel.h"
#include "platform/Scheduler.h"
#include "tools/CalculationService.h"
#include "tools/CaseMapping.h"
#include "tools/ExtractionService.h"
#include "tools/FileExportService.h"
#include "tools/TextTransformService.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <functional>
#include <memory>

// Each service on a megabyte of prose and on its worst input, as a ratio to a floor
// measured in the same run: for text, decoding the input from UTF-8 and encoding the
// result back, which every clip service does anyway.

namespace {

constexpr int megabyte = 1 << 20;

// Cycles through the sample lines until the UTF-8 text reaches the limit and cuts it there, so the
// size is counted in bytes. The QString has fewer than 1048576 units, because letters such as ü
// take two bytes but one unit. A cut inside such a letter would decode to a replacement character.
QString proseMegabyte()
{
    QByteArray const lines[] {
        "> > On Monday, Anna Müller <anna.mueller@example.org> wrote:\r\n",
        "> Straße, Œuvre and naïve café prices are listed at https://example.com/prices?year=2026.\n",
        "\n",
        "Please write to sales@shop.example.co.uk or visit http://shop.example.co.uk/offer \n",
        "   \t  \n",
        "the QUICK brown fox jumps over the lazy dog; ΟΔΥΣΣΕΥΣ sailed home. It is <b>bold</b>=20and&nbsp;wrapped-\n",
    };
    QByteArray text;
    for (int i = 0; text.size() < megabyte; ++i)
        text += lines[i % std::size(lines)];
    return QString::fromUtf8(text.left(megabyte));
}

QString manyAddresses()
{
    QString text;
    for (int i = 0; text.size() < megabyte; ++i)
        text += QStringLiteral("user%1@host%2.example.com, ").arg(i).arg(i % 97);
    return text;
}

QString quotedPrintableMail()
{
    QString text;
    while (text.size() < megabyte)
        text += QStringLiteral("> > quoted=20=20=20=20=20=20=20=20text=A0with=\nsoft  breaks   and    spaces\r\n");
    return text;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes the minimum because interference can lengthen a run but not shorten it. runs must be at
// least 1, or the starting value of 1e9 seconds comes back as the result.
template<typename Work>
double fastest(int runs, Work work)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

// floor is in seconds and must not be zero. The ratio sets a mean against a minimum, so noise
// tends to raise it. With a mean of 0.012 s and a floor of 0.004 s the counters read ms 12,
// floor_ms 4 and ratio 3.
template<typename Work>
void measure(benchmark::State& state, double floor, Work work)
{
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        work();
        total += seconds(std::chrono::steady_clock::now() - start);
    }
    auto const mean = total / double(state.iterations());
    state.counters["ms"] = mean * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = mean / floor;
}

// input is a function called inside the benchmark, so registering a case builds no text. The
// lambda copies both arguments, since it runs after this call has returned. The fixed count of 3
// keeps the library from choosing its own number of passes.
void textService(char const* name, QString const& (*input)(), std::function<QString(QString const&)> service)
{
    benchmark::RegisterBenchmark(name, [input, service](benchmark::State& state) {
        auto const& text = input();
        auto const bytes = text.toUtf8();
        double const floor = fastest(5, [&] { benchmark::DoNotOptimize(QString::fromUtf8(bytes).toUtf8()); });
        measure(state, floor, [&] { benchmark::DoNotOptimize(service(QString::fromUtf8(bytes)).toUtf8()); });
    })->Unit(benchmark::kMillisecond)->Iterations(3);
}

// These function-local statics build a text on the first call and keep it for later cases, and the
// references stay valid until static objects are destroyed.
QString const& prose() { static QString const t = proseMegabyte(); return t; }
QString const& letters() { static QString const t(megabyte, u'a'); return t; }
QString const& addresses() { static QString const t = manyAddresses(); return t; }
QString const& parentheses() { static QString const t(100'000, u'('); return t; }
QString const& quoteLine() { static QString const t(100'000, u'>'); return t; }
QString const& mail() { static QString const t = quotedPrintableMail(); return t; }

QString stripped(QString const& text) { return TextTransformService::stripEmailComments(text); }
QString indented(QString const& text) { return TextTransformService::indentParagraphs(text); }
// An empty optional becomes an empty string, so the case fits the QString signature that
// textService expects.
QString calculated(QString const& text) { return CalculationService::calculation(text).value_or(QString()); }
QString wrapped(QString const& text) { return TextTransformService::wrapLines(text, 80); }

class NoPanel final : public SavePanel {
public:
    std::optional<QString> run(Request const&) override { return std::nullopt; }
};
class SilentAlerts final : public Alerts {
public:
    int runModal(Alert const&) override { return 0; }
};
// Drops whatever is posted, so work that a service defers through it never runs and is not in the
// measured time. The clock stands at 0 and no timer is created.
class NoScheduler final : public Scheduler {
public:
    void post(std::function<void()>) override {}
    void postAfter(double, std::function<void()>) override {}
    std::unique_ptr<Timer> startTimer(double, bool, std::function<void()>) override { return nullptr; }
    double now() const override { return 0; }
};

// Fills the picture with a fixed pattern, so each run encodes the same pixels. The multiplication
// is unsigned and wraps at 32 bits: at x = 1, y = 0 the product 18581050327 is stored as
// 1401181143.
QByteArray tiff(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = quint32((x * 7) ^ (y * 13)) * 2654435761u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "TIFF");
    return bytes;
}

// replaceText on a clip that also holds a 20 MB picture: the floor is hashing the clip's
// data once, which a new text needs anyway.
void replaceTextBesideAPicture(benchmark::State& state)
{
    NoScheduler scheduler;
    TextTransformService service(scheduler);
    auto clip = ClipboardItem::create({{PasteboardType::string, "old"}, {PasteboardType::tiff, QByteArray(20 * megabyte, '\x42')}}, "old", std::nullopt);
    double const floor = fastest(5, [&] { benchmark::DoNotOptimize(ClipboardItem::computeContentHash(clip->pasteboardData)); });
    // Counts up so that no pass hands over the same text as the one before; the clip itself is
    // shared by all passes.
    int n = 0;
    measure(state, floor, [&] { service.replaceText(*clip, QStringLiteral("new text %1").arg(++n), {}); });
}

// A 4000×3000 TIFF saved as PNG: the floor is decoding the TIFF alone.
void tiffToPNGExport(benchmark::State& state)
{
    static QByteArray const picture = tiff(4000, 3000);
    NoPanel panel;
    SilentAlerts alerts;
    FileExportService exporter(panel, alerts);
    double const floor = fastest(2, [&] { benchmark::DoNotOptimize(QImage::fromData(picture, "TIFF")); });
    measure(state, floor, [&] {
        auto content = exporter.contentFromTypedData({{PasteboardType::tiff, picture}}, nullptr);
        // A missing result or another type marks the case as failed, so a quick refusal cannot
        // pass for a fast conversion.
        if (!content || content->utType != u"image/png")
            state.SkipWithError("not converted");
    });
}

void registerBenchmarks()
{
    textService("ClipServices/stripEmailComments/prose", prose, stripped);
    textService("ClipServices/stripEmailComments/100k '>'", quoteLine, stripped);
    textService("ClipServices/stripEmailComments/=20 mail", mail, stripped);
    textService("ClipServices/indentParagraphs/prose", prose, indented);
    textService("ClipServices/indentParagraphs/letters", letters, indented);
    textService("ClipServices/wrapLines/prose", prose, wrapped);
    textService("ClipServices/capitalize/prose", prose, &CaseMapping::capitalizedWords);
    textService("ClipServices/capitalize/letters", letters, &CaseMapping::capitalizedWords);
    textService("ClipServices/removeStyles/prose", prose, &TextTransformService::removeStyles);
    textService("ClipServices/quickParagraphs/prose", prose, &TextTransformService::quickParagraphs);
    textService("ClipServices/quickParagraphs/100k '>'", quoteLine, &TextTransformService::quickParagraphs);
    textService("ClipServices/quickParagraphs/=20 mail", mail, &TextTransformService::quickParagraphs);
    textService("ClipServices/emailAddresses/prose", prose, &ExtractionService::emailAddresses);
    textService("ClipServices/emailAddresses/letters", letters, &ExtractionService::emailAddresses);
    textService("ClipServices/emailAddresses/many", addresses, &ExtractionService::emailAddresses);
    textService("ClipServices/urlList/prose", prose, &ExtractionService::urlList);
    textService("ClipServices/urlList/letters", letters, &ExtractionService::urlList);
    textService("ClipServices/urlList/many addresses", addresses, &ExtractionService::urlList);
    textService("ClipServices/wordStatistics/prose", prose, &ExtractionService::wordStatistics);
    textService("ClipServices/wordStatistics/letters", letters, &ExtractionService::wordStatistics);
    textService("ClipServices/calculation/100k '('", parentheses, calculated);
    benchmark::RegisterBenchmark("ClipServices/replaceText beside a 20 MB TIFF", replaceTextBesideAPicture)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("ClipServices/TIFF 4000x3000 to PNG", tiffToPNGExport)->Unit(benchmark::kMillisecond)->Iterations(2);
}

// The comma operator runs the registration and then yields true for the constant. It has to happen
// during static initialisation, so that the cases exist before the library is asked to run them.
[[maybe_unused]] bool const registered = (registerBenchmarks(), true);

}
