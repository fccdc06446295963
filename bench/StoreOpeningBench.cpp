#include "StoreScaleHelpers.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"

#include "model/PreferencesManager.h"
#include "platform/FileSystem.h"
#include "platform/MainBundle.h"
#include "store/ClipboardStore.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Opening saved stores of the sizes people keep, each in a child process of its own so that
// its peak memory is the open's alone, then its first save and a later one: 305 clips with
// five 8 MB pictures (about 54 MB on disk), 300 pictures of 2 MB (about 0.8 GB), 300 texts
// and one text of 200 MB (about 0.27 GB, so read as it streams), and 1000 pictures of 2 MB
// (about 2.8 GB; only with ORLUNE_BENCH_BIG=1). The floor, measured before each open on the
// same folder, is reading and SHA-256 hashing it once; files are in the page cache for both.
// Memory is set against the bytes of the clips the open decoded. A second floor, in a child
// of its own, makes and writes as much fresh memory as the open decodes: on some machines
// that costs far more than reading and hashing the file, and no open can cost less.

namespace {

struct Scale {
    char const* name;
    int texts;
    int pictures;
    int pictureBytes;
    int bigTextBytes = 0;
};

Scale const scales[] = {
    {"305clips-54MB", 300, 5, 8 * 1024 * 1024},
    {"300x2MB-0.8GB", 0, 300, 2 * 1024 * 1024},
    {"301clips-200MBtext-0.27GB", 300, 0, 0, 200 * 1000 * 1000},
    {"1000x2MB-2.8GB", 0, 1000, 2 * 1024 * 1024},
};

using namespace StoreScaleHelpers;

// Printable text, as a long copied log or document would be (locked, so that no trim takes it).
std::shared_ptr<ClipboardItem> bigText(int bytes)
{
    auto text = randomBytes(bytes / 4 * 3).toBase64();
    auto clip = ClipboardItem::create({{PasteboardType::string, text}}, QString::fromLatin1(text.left(60)), std::nullopt);
    clip->isLocked = true;
    return clip;
}

double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// A value of /proc/self/status in kB.
double statusValue(char const* wanted)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    double value = 0;
    while (status >> key)
        if (key == wanted)
            status >> value;
    return value;
}

// What `measure` answers, run in a child process of its own; `failed` when the child failed.
template<class Result, class Measure>
Result inChild(Measure&& measure, Result failed)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return failed;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        Result result = measure();
        [[maybe_unused]] auto n = ::write(pipeFds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Result result = failed;
    if (::read(pipeFds[0], &result, sizeof result) != sizeof result)
        result = failed;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : failed;
}

class OpeningFixture {
public:
    explicit OpeningFixture(Scale const& scale)
        : prefs(defaults, bundle, loginItem)
    {
        prefs.maxHistoryClips = 1000;
        prefs.noDoubleClips = false;
        auto store = makeStore();
        store->loadSavedClips(std::nullopt, false);
        auto clips = textsAndPictures(scale.texts, scale.pictures, scale.pictureBytes);
        if (scale.bigTextBytes > 0)
            clips.push_back(bigText(scale.bigTextBytes));
        for (auto const& clip : clips) {
            for (auto const& [type, bytes] : clip->pasteboardData)
                decodedBytes += bytes.size();
            decodedBytes += clip->thumbnailData ? clip->thumbnailData->size() : 0;
        }
        store->history = std::move(clips);
        store->saveHistory();
        fileBytes = readWholeFile(store->historyFileURL(), fileSystem).size();
    }

    std::unique_ptr<ClipboardStore> makeStore()
    {
        return std::make_unique<ClipboardStore>(prefs, fileSystem, alerts, [this] { return dir.path(); });
    }

    // Reading and hashing the folder once, on one thread.
    double floorSeconds()
    {
        auto start = wallSeconds();
        benchmark::DoNotOptimize(StartupHistoryBackup::inventory(dir.path() + QStringLiteral("/BrimvaleOrlune"), fileSystem));
        return wallSeconds() - start;
    }

    // Making and writing the decoded bytes' memory, in pieces as big as a picture's, in a child
    // process so that none of it was used before.
    double freshMemorySeconds() const
    {
        auto measure = [this] {
            constexpr qsizetype piece = 2 * 1024 * 1024;
            std::vector<QByteArray> kept;
            auto start = wallSeconds();
            for (std::int64_t made = 0; made < decodedBytes; made += piece) {
                QByteArray bytes(piece, Qt::Uninitialized);
                adviseLargeBuffer(bytes.data(), std::size_t(piece));
                populateLargeBuffer(bytes.data(), std::size_t(piece));
                std::memset(bytes.data(), int(made), std::size_t(piece));
                kept.push_back(std::move(bytes));
            }
            return wallSeconds() - start;
        };
        return inChild(measure, -1.0);
    }

    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    NoAlerts alerts;
    PosixFileSystem fileSystem;
    PreferencesManager prefs;
    QTemporaryDir dir;
    std::int64_t fileBytes = 0;
    std::int64_t decodedBytes = 0;
};

OpeningFixture& fixtureFor(int index)
{
    static std::unique_ptr<OpeningFixture> fixtures[std::size(scales)];
    if (!fixtures[index])
        fixtures[index] = std::make_unique<OpeningFixture>(scales[index]);
    return *fixtures[index];
}

struct Measured {
    double openWall = -1, openCPU = 0, peakKB = 0, decodedBytes = 0;
    double firstSaveWall = 0, firstSaveCPU = 0, laterSaveWall = 0, laterSaveCPU = 0;
};

// In the child: the open, then two saves of one more text clip each.
Measured openAndSave(OpeningFixture& f)
{
    // The peak starts again from what the child shares with its parent.
    std::ofstream("/proc/self/clear_refs") << "5";
    Measured m;
    auto baseline = statusValue("VmRSS:");
    auto wall = wallSeconds();
    auto cpu = cpuSeconds();
    auto store = f.makeStore();
    store->loadSavedClips(std::nullopt, false);
    m.openWall = wallSeconds() - wall;
    m.openCPU = cpuSeconds() - cpu;
    m.peakKB = statusValue("VmHWM:") - baseline;
    for (auto const& clip : store->history()) {
        for (auto const& [type, bytes] : clip->pasteboardData)
            m.decodedBytes += double(bytes.size());
        if (clip->thumbnailData)
            m.decodedBytes += double(clip->thumbnailData->size());
    }
    auto save = [&](int index, double& wallOut, double& cpuOut) {
        auto start = wallSeconds();
        auto startCPU = cpuSeconds();
        store->addClip(textClip(index));
        store->finishSaving();
        wallOut = wallSeconds() - start;
        cpuOut = cpuSeconds() - startCPU;
    };
    save(-1, m.firstSaveWall, m.firstSaveCPU);
    save(-2, m.laterSaveWall, m.laterSaveCPU);
    if (!store->persistenceReady || store->history().size() < 3)
        m.openWall = -1;
    return m;
}

double minimum(std::vector<double> const& values) { return *std::min_element(values.begin(), values.end()); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void openStore(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    double floors = 0, freshFloors = 0, opens = 0, openCPU = 0, peak = 0, decoded = 0, first = 0, later = 0, firstCPU = 0, laterCPU = 0, load = 0;
    int runs = 0;
    std::vector<double> ratios, firstPerLater;
    for (auto _ : state) {
        auto floor = f.floorSeconds();
        auto fresh = f.freshMemorySeconds();
        auto m = inChild([&] { return openAndSave(f); }, Measured {});
        if (m.openWall < 0 || fresh < 0) {
            state.SkipWithError("the open failed");
            return;
        }
        state.SetIterationTime(m.openWall);
        floors += floor;
        freshFloors += fresh;
        opens += m.openWall;
        openCPU += m.openCPU;
        peak = std::max(peak, m.peakKB);
        decoded = m.decodedBytes;
        first += m.firstSaveWall;
        later += m.laterSaveWall;
        firstCPU += m.firstSaveCPU;
        laterCPU += m.laterSaveCPU;
        load += loadAverage();
        ratios.push_back(m.openWall / floor);
        firstPerLater.push_back(m.firstSaveWall / m.laterSaveWall);
        ++runs;
    }
    state.counters["open_ms"] = opens / runs * 1e3;
    state.counters["floor_ms"] = floors / runs * 1e3;
    state.counters["ratio"] = opens / floors;
    state.counters["ratio_min"] = minimum(ratios);
    state.counters["ratio_median"] = median(ratios);
    state.counters["first_per_later_min"] = minimum(firstPerLater);
    state.counters["first_per_later_median"] = median(firstPerLater);
    state.counters["fresh_floor_ms"] = freshFloors / runs * 1e3;
    state.counters["ratio_to_fresh"] = opens / freshFloors;
    state.counters["cpu_ms"] = openCPU / runs * 1e3;
    state.counters["peak_MB"] = peak / 1024;
    state.counters["decoded_MB"] = decoded / (1024 * 1024);
    state.counters["peak_per_decoded"] = peak * 1024 / decoded;
    state.counters["first_save_ms"] = first / runs * 1e3;
    state.counters["later_save_ms"] = later / runs * 1e3;
    state.counters["first_save_cpu_ms"] = firstCPU / runs * 1e3;
    state.counters["later_save_cpu_ms"] = laterCPU / runs * 1e3;
    state.counters["file_MB"] = double(f.fileBytes) / 1e6;
    state.counters["load1"] = load / runs;
}

void registerAll()
{
    bool big = std::getenv("ORLUNE_BENCH_BIG") && std::string(std::getenv("ORLUNE_BENCH_BIG")) == "1";
    for (int i = 0; i < int(std::size(scales)); ++i) {
        bool biggest = i == int(std::size(scales)) - 1;
        if (biggest && !big)
            continue;
        benchmark::RegisterBenchmark((std::string("StoreOpening/open/") + scales[i].name).c_str(), openStore)
            ->Arg(i)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(i == 0 ? 5 : 3);
    }
}

int const registered = (registerAll(), 0);

} // namespace
