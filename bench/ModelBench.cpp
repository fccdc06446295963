/*
 * Measures what the clip model costs on large inputs: hashing, capturing from a pasteboard, JSON
 * in both directions, RTF to plain text and Base64 decoding. Inputs are built before the timed
 * loops, and the random ones come from fixed seeds, so runs can be compared. The Base64 case keeps
 * its own clock, because one pass holds four separate steps whose times go into separate counters.
 */
#include "model/ClipboardItem.h"
#include "model/RTFReader.h"
#include "model/SavedForm.h"
#include "support/EarlierBase64.h"

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Just enough pasteboard to replay one copy.
class ReplayPasteboard final : public Pasteboard {
public:
    explicit ReplayPasteboard(PasteboardData entries) : m_entries(std::move(entries)) {}
    std::optional<QStringList> types() override
    {
        QStringList list;
        for (auto const& [type, _] : m_entries)
            list << type;
        return list;
    }
    // An absent type gives nullopt, which keeps it apart from a type that is present with empty
    // data.
    std::optional<QByteArray> dataForType(QString const& type) override
    {
        auto it = m_entries.find(type);
        return it == m_entries.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    std::int64_t changeCount() const override { return 0; }
    std::int64_t clearContents() override { return 0; }
    std::int64_t declareTypes(QStringList const&) override { return 0; }
    bool setData(QByteArray const&, QString const&) override { return false; }
    bool setString(QString const&, QString const&) override { return false; }

private:
    PasteboardData m_entries;
};

// Fills whole 32-bit words, so size has to be a multiple of 4: for 4096 bytes the generator writes
// 1024 words. The same seed gives the same bytes on each run.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray noisyPNG()
{
    // Noise does not compress: about 8 MB of PNG.
    QImage image(1680, 1680, QImage::Format_RGB32);
    // 1680 × 1680 pixels at three colour bytes each make 8467200 bytes, which noise leaves almost
    // unreduced.
    QRandomGenerator generator(7);
    for (int y = 0; y < image.height(); ++y)
        generator.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.width());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return png;
}

// Repeats a paragraph of hex escapes, nested groups, Unicode escapes with a one-character fallback
// and an ignorable group until 1 MiB is reached. The last brace closes the group that the header
// opens.
QByteArray rtfOfAboutOneMegabyte()
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}{\\colortbl;\\red0\\green0\\blue0;}\\f0\\fs24 ";
    QByteArray paragraph = "Plain words and caf\\'e9 cr\\'e8me, {\\b bold \\i nested} text, \\uc1\\u8364? euro \\u8226 ? "
                           "{\\*\\ignored group}\\tab tabbed\\par\n";
    while (rtf.size() < 1024 * 1024)
        rtf += paragraph;
    return rtf + "}";
}

void ContentHashOf50MB(benchmark::State& state)
{
    PasteboardData data {{PasteboardType::string, randomBytes(50 * 1024 * 1024, 1)}};
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipboardItem::computeContentHash(data));
    state.SetBytesProcessed(state.iterations() * 50LL * 1024 * 1024);
}
BENCHMARK(ContentHashOf50MB)->Unit(benchmark::kMillisecond);

void CaptureOf8MBPNG(benchmark::State& state)
{
    auto png = noisyPNG();
    ReplayPasteboard pasteboard({{PasteboardType::png, png}});
    state.counters["pngMB"] = double(png.size()) / (1024 * 1024);
    for (auto _ : state) {
        auto clip = ClipboardItem::capture(pasteboard);
        // A capture without a thumbnail would leave out part of the work and look fast, so it is
        // reported as an error.
        if (!clip || !clip->thumbnailData)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(clip);
    }
}
BENCHMARK(CaptureOf8MBPNG)->Unit(benchmark::kMillisecond);

// The 10 MiB under the PNG type are random bytes, not an image, so this clip suits work that
// carries the data and not work that decodes a picture.
std::shared_ptr<ClipboardItem> clipOf10MB()
{
    return ClipboardItem::create({{PasteboardType::png, randomBytes(10 * 1024 * 1024, 2)}, {PasteboardType::string, "title"}},
        QStringLiteral("title"), randomBytes(4096, 3));
}

void JSONEncodeOf10MBClip(benchmark::State& state)
{
    auto clip = clipOf10MB();
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        clip->writeJSON(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    // Counts the clip's 10 MiB of raw data, not the length of the JSON text.
    state.SetBytesProcessed(state.iterations() * 10LL * 1024 * 1024);
}
BENCHMARK(JSONEncodeOf10MBClip)->Unit(benchmark::kMillisecond);

void JSONDecodeOf10MBClip(benchmark::State& state)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    clipOf10MB()->writeJSON(writer);
    std::string json(buffer.GetString(), buffer.GetSize());
    for (auto _ : state) {
        rapidjson::Document document;
        // Parse leaves json untouched, so the same text serves each pass. Building the document
        // and reading the clip from it are timed together.
        document.Parse(json.data(), json.size());
        benchmark::DoNotOptimize(ClipboardItem::fromJSON(document));
    }
    state.SetBytesProcessed(state.iterations() * 10LL * 1024 * 1024);
}
BENCHMARK(JSONDecodeOf10MBClip)->Unit(benchmark::kMillisecond);

void RTFTextOf1MB(benchmark::State& state)
{
    auto rtf = rtfOfAboutOneMegabyte();
    for (auto _ : state)
        benchmark::DoNotOptimize(RTFReader::plainText(rtf));
    state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(RTFTextOf1MB)->Unit(benchmark::kMillisecond);

}

namespace {

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The decoder's own pace on 64 MiB of Base64 text against a plain copy of the same text, both
// into memory written before. A value read from a saved history is decoded into fresh memory,
// which on some machines costs far more than either: parseBase64, which makes its bytes anew,
// shows that apart (GB of text a second, as the others), beside the earlier table decoder.
void Base64DecodeAgainstCopy(benchmark::State& state)
{
    auto const text = randomBytes(48 * 1024 * 1024, 5).toBase64();
    std::string_view const view(text.constData(), std::size_t(text.size()));
    // 48 MiB is divisible by 3, so the Base64 text has no padding: 67108864 characters in groups
    // of four give exactly the 50331648 bytes reserved for decoded.
    std::vector<char> decoded(std::size_t(text.size()) / 4 * 3), copied(std::size_t(text.size()));
    std::memset(decoded.data(), 0, decoded.size());
    std::memset(copied.data(), 0, copied.size());
    double decoding = 0, copying = 0, fresh = 0, earlier = 0;
    for (auto _ : state) {
        // Each later time stamp ends one step and starts the next, so the steps run back to back
        // and no time is counted twice.
        auto start = seconds();
        if (!SavedForm::decodeBase64Groups(view, decoded.data()))
            state.SkipWithError("the text did not decode");
        auto decodedAt = seconds();
        std::memcpy(copied.data(), text.constData(), copied.size());
        // Makes the compiler assume the copied bytes may be read; it could otherwise drop the
        // memcpy, whose result nothing else uses.
        benchmark::ClobberMemory();
        auto copiedAt = seconds();
        benchmark::DoNotOptimize(SavedForm::parseBase64(view));
        auto freshAt = seconds();
        benchmark::DoNotOptimize(earlierBase64(view));
        earlier += seconds() - freshAt;
        fresh += freshAt - copiedAt;
        decoding += decodedAt - start;
        copying += copiedAt - decodedAt;
        // Reports the decoding alone as the time of the pass, which takes effect through
        // UseManualTime in the registration.
        state.SetIterationTime(decodedAt - start);
    }
    // Ten passes cover about 0.67 GB of text, so 0.1 s of decoding in total would read as 6.7 GB a
    // second. decode_per_copy divides times, not rates: above 1, decoding is slower than copying.
    auto gigabytes = double(text.size()) * double(state.iterations()) / 1e9;
    state.counters["decode_GBps"] = gigabytes / decoding;
    state.counters["copy_GBps"] = gigabytes / copying;
    state.counters["fresh_decode_GBps"] = gigabytes / fresh;
    state.counters["earlier_fresh_decode_GBps"] = gigabytes / earlier;
    state.counters["decode_per_copy"] = decoding / copying;
}
BENCHMARK(Base64DecodeAgainstCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}
