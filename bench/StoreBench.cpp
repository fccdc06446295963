/*
 * Measures saving one more clip, saving an unchanged history and opening a saved folder, over
 * histories of five sizes, and for the large ones also parsing the history file alone. The
 * benchmarks are registered while the program's static objects are set up, each with the index of
 * its scenario as argument. That index leads to a fixture which is built on first use and then
 * kept, so the benchmarks of one scenario share a store and its files, and clips added by one are
 * there for the next. Saves run on a worker, so they must be waited for before the clock is read.
 */
#include "SaveFloors.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"
#include "support/PostedTasks.h"

#include "model/PreferencesManager.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "store/ClipboardStore.h"
#include "store/Sha256.h"

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

// `pngClips` counts among `clips` and does not add to it: the last row below means 950 texts and
// 50 pictures. `textBytes` is also the size of the clip added while measuring.
struct Scenario {
    char const* name;
    int clips;
    int textBytes;
    int pngClips;
};

// A row's position is the benchmark argument and the index used by fixtureFor; its name ends the
// benchmark's name.
Scenario const scenarios[] = {
    {"50x200B", 50, 200, 0},
    {"50x100KB", 50, 100 * 1024, 0},
    {"1000x200B", 1000, 200, 0},
    {"1000x100KB", 1000, 100 * 1024, 0},
    {"1000x200B+50x2MB-PNG", 1000, 200, 50},
};

QByteArray randomText(int bytes)
{
    // The characters are all ASCII, so one byte is one character and the text can be cut anywhere.
    // The bound leaves out the array's closing null.
    static char const letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,;\n";
    QByteArray text(bytes, Qt::Uninitialized);
    auto* random = QRandomGenerator::global();
    for (auto& c : text)
        c = letters[random->bounded(int(sizeof(letters) - 1))];
    return text;
}

// Fills whole 32-bit words, so the size must be a multiple of four; otherwise the last one to
// three bytes stay unset. The 2 MiB used here make 524288 words.
QByteArray randomBytes(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return data;
}

std::shared_ptr<ClipboardItem> textClip(int bytes)
{
    auto text = randomText(bytes);
    // The first 200 bytes serve as the title, which for the 200-byte scenarios is the whole text.
    return ClipboardItem::create({{PasteboardType::string, text}}, QString::fromUtf8(text.left(200)), std::nullopt);
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Returns the shortest of the runs in seconds, the one least disturbed by other work, which suits
// a floor better than a mean. At least one run is needed, or the starting value comes back.
template<class F>
double fastest(int runs, F&& f)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

// One saved-clips folder with a history of the scenario's size, its store saving on its
// worker as in the application, and the floors measured on its bytes: a copy's (SaveFloors)
// and, for an open, reading and hashing the folder once.
class Fixture {
public:
    explicit Fixture(Scenario const& scenario)
        : prefs(defaults, bundle, loginItem)
        , textBytes(scenario.textBytes)
    {
        // The limit equals the number of clips, so the history is already full and adding one
        // means trimming one; its size stays about the same however many rounds are run.
        prefs.maxHistoryClips = scenario.clips;
        prefs.noDoubleClips = false;
        store = makeStore();
        store->loadSavedClips(std::nullopt, false);
        ClipboardStore::Clips clips;
        for (int i = 0; i < scenario.clips; ++i) {
            // Spreads the pictures evenly. With 1000 clips and 50 pictures the step is 20, so i =
            // 0, 20, ..., 980 become pictures. The max avoids dividing by zero when there are
            // none, and a scenario may not ask for more pictures than clips, since the step would
            // then be 0.
            bool png = i % (scenario.clips / std::max(scenario.pngClips, 1)) == 0 && i / (scenario.clips / std::max(scenario.pngClips, 1)) < scenario.pngClips;
            if (scenario.pngClips > 0 && png) {
                auto clip = ClipboardItem::create({{PasteboardType::png, randomBytes(2 * 1024 * 1024)}}, QString(), std::nullopt);
                clip->isLocked = true;
                clips.push_back(clip);
            } else {
                clips.push_back(textClip(scenario.textBytes));
            }
        }
        store->history = std::move(clips);
        // These saves come before the worker is brought in, and the floors are measured last
        // because they read the files written here.
        store->saveHistory();
        store->saveArchives();
        store->saveMetadata();
        historyFile = store->historyFileURL();
        // From here on saves go through the queue, so a caller must use finishSaving before it
        // relies on the file.
        store->saveInBackground(queue.poster());
        measureFloors();
    }

    // Makes another store over the same folder; openSavedStore uses this to load what the
    // fixture's own store has saved. It works with the fixture's members and must not outlive
    // them.
    std::unique_ptr<ClipboardStore> makeStore()
    {
        return std::make_unique<ClipboardStore>(prefs, fileSystem, alerts, [this] { return dir.path(); });
    }

    void measureFloors()
    {
        auto bytes = readWholeFile(historyFile, fileSystem);
        historyReadAndHash = fastest(3, [&] { benchmark::DoNotOptimize(Sha256::hexDigest(readWholeFile(historyFile, fileSystem))); });
        // The scratch files lie in the same temporary folder as the saved data, so copying and
        // renaming stay within one file system. They are removed again before the folder is read
        // below.
        saveFloors = SaveFloors::measure(fileSystem, historyFile, (dir.path() + QStringLiteral("/floor")).toStdString(), *textClip(textBytes));
        folderReadAndHash = fastest(3, [&] {
            auto inventory = StartupHistoryBackup::inventory(store->storeFolderURL(), fileSystem);
            benchmark::DoNotOptimize(inventory);
        });
    }

    // The order of the members matters: `prefs` is built from the three before it that it is
    // given, and `store` comes after all it works with, so it is destroyed first, while its queue
    // and folder still exist.
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    NoAlerts alerts;
    PosixFileSystem fileSystem;
    PreferencesManager prefs;
    QTemporaryDir dir;
    PostedTasks queue;
    std::unique_ptr<ClipboardStore> store;
    QString historyFile;
    int textBytes;
    SaveFloors saveFloors;
    double historyReadAndHash = 0, folderReadAndHash = 0;
};

Fixture& fixtureFor(int index)
{
    // Building a large fixture writes about 100 MB, so it is put off until a benchmark that needs
    // it runs, and is done only once for each scenario. The call comes before the timed loop.
    static std::unique_ptr<Fixture> fixtures[std::size(scenarios)];
    if (!fixtures[index])
        fixtures[index] = std::make_unique<Fixture>(scenarios[index]);
    return *fixtures[index];
}

// Takes a total over all rounds but a floor for a single one, both in seconds. A total of 0.5 over
// 5 rounds with a floor of 0.05 gives 100 ms, a floor of 50 ms and a ratio of 2.
void report(benchmark::State& state, double total, double floor)
{
    auto mean = total / double(state.iterations());
    state.counters["ms"] = mean * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = mean / floor;
}

// CPU of the whole save of a copy (trim, encode the new clip, prove the file, copy the rest
// of it, replace it), against the format's floor and, for information, a journal's.
void reportCPU(benchmark::State& state, double cpu, SaveFloors const& floors)
{
    auto perCopy = cpu / double(state.iterations());
    state.counters["cpu_ms"] = perCopy * 1e3;
    state.counters["floor_cpu_ms"] = floors.formatCPU * 1e3;
    state.counters["ratio"] = perCopy / floors.formatCPU;
    state.counters["journal_cpu_ms"] = floors.journalCPU * 1e3;
    state.counters["journal_ratio"] = perCopy / floors.journalCPU;
}

void addClipSaving(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    // The format's floor runs beside each copy, on the file as the copy found it.
    auto scratch = (f.dir.path() + QStringLiteral("/floor")).toStdString();
    auto piece = EncodedHistory::encode(*textClip(f.textBytes));
    // An extra run, not counted, leaves a scratch file behind, so that each counted run replaces
    // an old file as a real save does.
    SaveFloors::formatRun(f.fileSystem, f.historyFile, scratch, piece);
    double cpu = 0, floor = 0;
    for (auto _ : state) {
        // Made before the clock starts, so that producing random text is not charged to the save.
        auto clip = textClip(f.textBytes);
        floor += SaveFloors::formatRun(f.fileSystem, f.historyFile, scratch, piece);
        auto start = std::chrono::steady_clock::now();
        auto cpuStart = SaveFloors::cpuSeconds();
        f.store->addClip(clip);
        // Waits for the worker; without it only the queueing would be timed. The CPU figure covers
        // the whole process, so it includes the worker's share.
        f.store->finishSaving();
        cpu += SaveFloors::cpuSeconds() - cpuStart;
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
    }
    f.fileSystem.removeFile(scratch);
    // Once the store has stopped saving, the rounds cost little and mean nothing, so the result is
    // marked as failed.
    if (!f.store->persistenceReady)
        state.SkipWithError("saving stopped");
    // A copy, in which the format's floor is replaced by the mean of the runs made beside the
    // saves. The journal's figure stays as the fixture measured it.
    auto floors = f.saveFloors;
    floors.formatCPU = floor / double(state.iterations());
    reportCPU(state, cpu, floors);
}

void unchangedSave(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    double cpu = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto cpuStart = SaveFloors::cpuSeconds();
        // Nothing has changed since the last save, so this shows what a needless save costs. It is
        // still set against the floor for writing a new clip.
        f.store->saveHistory();
        f.store->finishSaving();
        cpu += SaveFloors::cpuSeconds() - cpuStart;
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
    }
    reportCPU(state, cpu, f.saveFloors);
}

void openSavedStore(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        // A new store in each round, so nothing is already loaded; making and destroying it falls
        // outside the timed part.
        auto store = f.makeStore();
        auto start = std::chrono::steady_clock::now();
        store->loadSavedClips(std::nullopt, false);
        auto elapsed = seconds(std::chrono::steady_clock::now() - start);
        total += elapsed;
        state.SetIterationTime(elapsed);
    }
    report(state, total, f.folderReadAndHash);
}

// The JSON library's share of an open: parsing the history file alone.
void parseHistory(benchmark::State& state, bool inSitu)
{
    auto& f = fixtureFor(int(state.range(0)));
    auto bytes = readWholeFile(f.historyFile, f.fileSystem);
    double total = 0;
    for (auto _ : state) {
        // Parsing in place overwrites its buffer, so each round needs fresh bytes. This
        // constructor makes a real copy, where plain assignment would share the data. The buffer
        // is declared before the document, whose strings may point into it.
        auto copy = QByteArray(bytes.constData(), bytes.size());
        auto start = std::chrono::steady_clock::now();
        rapidjson::Document document;
        // Checks the text encoding while parsing, and parses without recursion, so deep nesting
        // does not use up the call stack.
        constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
        if (inSitu)
            document.ParseInsitu<flags>(copy.data());
        else
            document.Parse<flags>(copy.constData(), std::size_t(copy.size()));
        benchmark::DoNotOptimize(document.HasParseError());
        auto elapsed = seconds(std::chrono::steady_clock::now() - start);
        total += elapsed;
        state.SetIterationTime(elapsed);
    }
    report(state, total, f.historyReadAndHash);
}

void registerAll()
{
    for (int i = 0; i < int(std::size(scenarios)); ++i) {
        auto const& s = scenarios[i];
        // The two 1000-clip scenarios with large content, of 102400000 and 105057600 bytes, pass
        // this limit; the next largest has 5120000. Widening to 64 bits keeps the products from
        // overflowing.
        bool big = s.clips * std::int64_t(s.textBytes) + s.pngClips * 2LL * 1024 * 1024 > 10'000'000;
        // Large scenarios run five rounds, a fixed number, and the others as many as the library
        // chooses.
        auto tune = [&](benchmark::internal::Benchmark* b) {
            b->Arg(i)->UseManualTime()->Unit(benchmark::kMillisecond);
            if (big)
                b->Iterations(5);
        };
        tune(benchmark::RegisterBenchmark((std::string("Store/addClipSaving/") + s.name).c_str(), addClipSaving));
        tune(benchmark::RegisterBenchmark((std::string("Store/unchangedSave/") + s.name).c_str(), unchangedSave));
        tune(benchmark::RegisterBenchmark((std::string("Store/open/") + s.name).c_str(), openSavedStore));
        if (big) {
            tune(benchmark::RegisterBenchmark((std::string("Store/parseInSitu/") + s.name).c_str(), parseHistory, true));
            tune(benchmark::RegisterBenchmark((std::string("Store/parseCopying/") + s.name).c_str(), parseHistory, false));
        }
    }
}

// The initialiser exists for its side effect: it registers the benchmarks before main starts, and
// the comma expression supplies the value 0.
int const registered = (registerAll(), 0);

} // namespace
