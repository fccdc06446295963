/*
 * Times the text tools on inputs of about a megabyte held by an in-memory pasteboard, so no window
 * system takes part. Registration runs during start-up: it builds the shared inputs, then adds one
 * benchmark per tool and one more for address extraction. Every pass puts its input back first,
 * because a tool writes its result over it.
 */
#include "platform/Pasteboard.h"
#include "tools/TextTools.h"

#include <benchmark/benchmark.h>

namespace {

// Holds one plain-text entry, the shape every text tool reads and writes.
class BenchPasteboard final : public Pasteboard {
public:
    std::optional<QStringList> types() override { return QStringList {PasteboardType::string}; }
    std::optional<QByteArray> dataForType(QString const& type) override
    {
        return type == PasteboardType::string ? std::optional(m_text) : std::nullopt;
    }
    std::int64_t changeCount() const override { return m_changeCount; }
    std::int64_t clearContents() override
    {
        m_text.clear();
        return ++m_changeCount;
    }
    std::int64_t declareTypes(QStringList const&) override { return ++m_changeCount; }
    // The type is ignored and the change count stays put: clearing and declaring types are what
    // move it.
    bool setData(QByteArray const& data, QString const&) override
    {
        m_text = data;
        return true;
    }
    bool setString(QString const& string, QString const& type) override { return setData(string.toUtf8(), type); }

private:
    QByteArray m_text;
    std::int64_t m_changeCount = 0;
};

constexpr int megabyte = 1 << 20;

// Mail-like prose: quoted and blank lines, CRLF, addresses, links and non-ASCII words.
QByteArray proseMegabyte()
{
    QByteArray const lines[] {
        "> > On Monday, Anna Müller <anna.mueller@example.org> wrote:\r\n",
        "> Straße, Œuvre and naïve café prices are listed at https://example.com/prices?year=2026.\n",
        "\n",
        "Please write to sales@shop.example.co.uk or visit http://shop.example.co.uk/offer \n",
        "   \t  \n",
        "the QUICK brown fox jumps over the lazy dog; ΟΔΥΣΣΕΥΣ sailed home\n",
    };
    QByteArray text;
    // The loop stops after the line that crosses the megabyte; each line is under 128 bytes, so
    // the overrun fits without a reallocation.
    text.reserve(megabyte + 128);
    for (int i = 0; text.size() < megabyte; ++i)
        text += lines[i % std::size(lines)];
    return text.left(megabyte);
}

QByteArray arithmeticMegabyte()
{
    // The leading 0 lets each 21-byte piece, worth 33.5 / 2 = 16.75, follow as a term. Only whole
    // pieces go in, so the expression ends complete at 1048573 bytes.
    QByteArray text = "0";
    QByteArray const piece = " + (12.5 * 3 - 4) / 2";
    while (text.size() + piece.size() <= megabyte)
        text += piece;
    return text;
}

void runTool(benchmark::State& state, TextTools::Tool tool, QByteArray const& input)
{
    BenchPasteboard pasteboard;
    QDateTime const now(QDate(2026, 3, 7), QTime(9, 5, 3));
    for (auto _ : state) {
        pasteboard.setData(input, PasteboardType::string);
        bool written = false;
        auto reading = TextTools::apply(tool, pasteboard, [&](bool w) { written = w; }, now);
        // The flag is read as soon as apply returns, so a write reported later would count as
        // none.
        if (!written)
            state.SkipWithError("the tool wrote nothing");
    }
    // The insert tools read nothing, so a throughput would say nothing for them.
    if (tool < TextTools::Tool::insertLongDate)
        state.SetBytesProcessed(std::int64_t(state.iterations()) * input.size());
}

void registerBenchmarks()
{
    // Static, because the benchmarks run after this function has returned and still refer to these
    // inputs.
    static QByteArray const prose = proseMegabyte();
    static QByteArray const arithmetic = arithmeticMegabyte();
    static QByteArray const unbrokenLetters(megabyte, 'a');
    for (auto tool : TextTools::Tool::allCases()) {
        auto const& input = tool == TextTools::Tool::calculate ? arithmetic : prose;
        auto name = "TextTools/" + tool.rawValue().toStdString();
        benchmark::RegisterBenchmark(name.c_str(), [tool, &input](benchmark::State& state) { runTool(state, tool, input); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("TextTools/Extract Email Addresses/1 MB without a space", [](benchmark::State& state) {
        runTool(state, TextTools::Tool::extractEmailAddresses, unbrokenLetters);
    })->Unit(benchmark::kMillisecond);
}

// Initialising this variable is what runs the registration; the comma expression gives the void
// call a value.
[[maybe_unused]] bool const registered = (registerBenchmarks(), true);

}
