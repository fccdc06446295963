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
#include <optional>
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

// Runs `measure` in a child process of its own, so that its peak memory is its own, and
// answers what it measured; nothing when the child failed.
template<class Measured, class Measure>
std::optional<Measured> inChild(Measure const& measure)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        Measured m = measure();
        [[maybe_unused]] auto n = ::write(pipeFds[1], &m, sizeof m);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Measured m {};
    auto n = ::read(pipeFds[0], &m, sizeof m);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (n != ssize_t(sizeof m) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return m;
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
        return inChild<double>(measure).value_or(-1.0);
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

// The peak of resident memory starts again from what is resident now.
void restartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// In the child: the open, its peak and what it leaves resident, over what the child
// started with (what it shares with its parent).
struct Opened {
    std::unique_ptr<ClipboardStore> store;
    double baselineKB, wall, cpu, peakKB, residentKB;
};

Opened measuredOpen(OpeningFixture& f)
{
    restartPeak();
    Opened o {};
    o.baselineKB = statusValue("VmRSS:");
    auto wall = wallSeconds();
    auto cpu = cpuSeconds();
    o.store = f.makeStore();
    o.store->loadSavedClips(std::nullopt, false);
    o.wall = wallSeconds() - wall;
    o.cpu = cpuSeconds() - cpu;
    o.peakKB = statusValue("VmHWM:") - o.baselineKB;
    o.residentKB = statusValue("VmRSS:") - o.baselineKB;
    return o;
}

// In the child: the open, then two saves of one more text clip each.
Measured openAndSave(OpeningFixture& f)
{
    Measured m {};
    auto opened = measuredOpen(f);
    auto& store = opened.store;
    m.openWall = opened.wall;
    m.openCPU = opened.cpu;
    m.peakKB = opened.peakKB;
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
        auto measured = inChild<Measured>([&] { return openAndSave(f); });
        if (!measured || measured->openWall < 0 || fresh < 0) {
            state.SkipWithError("the open failed");
            return;
        }
        auto const& m = *measured;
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

// Reloading the history from disk, three times after an open, in a child process of its
// own: resident memory after the open and after each reload, the peak of the open and of each
// reload (each peak counted from where that step began), and the CPU of a reload, against
// reading and hashing the folder once. Memory is counted over what the child started with.
struct Reloaded {
    double openWall, openCPU, openPeakKB, openRSSKB;
    double reloadWall[3], reloadCPU[3], reloadPeakKB[3], reloadRSSKB[3];
};

Reloaded openAndReload(OpeningFixture& f)
{
    Reloaded m {};
    auto opened = measuredOpen(f);
    auto& store = opened.store;
    auto baseline = opened.baselineKB;
    m.openWall = opened.wall;
    m.openCPU = opened.cpu;
    m.openPeakKB = opened.peakKB;
    m.openRSSKB = opened.residentKB;
    auto clips = store->history().size();
    for (int i = 0; i < 3; ++i) {
        restartPeak();
        auto wall = wallSeconds();
        auto cpu = cpuSeconds();
        store->reloadHistoryFromDisk();
        m.reloadWall[i] = wallSeconds() - wall;
        m.reloadCPU[i] = cpuSeconds() - cpu;
        m.reloadPeakKB[i] = statusValue("VmHWM:") - baseline;
        m.reloadRSSKB[i] = statusValue("VmRSS:") - baseline;
    }
    if (!store->persistenceReady || store->history().size() != clips || clips == 0)
        m.openWall = -1;
    return m;
}

void reloadStore(benchmark::State& state)
{
    auto& f = fixtureFor(int(state.range(0)));
    double floors = 0, reloads = 0, reloadCPU = 0, load = 0;
    Reloaded worst {};
    int runs = 0;
    for (auto _ : state) {
        auto floor = f.floorSeconds();
        auto measured = inChild<Reloaded>([&] { return openAndReload(f); });
        if (!measured || measured->openWall < 0) {
            state.SkipWithError("the reload failed");
            return;
        }
        auto const& m = *measured;
        double wall = 0;
        for (int i = 0; i < 3; ++i) {
            wall += m.reloadWall[i];
            reloadCPU += m.reloadCPU[i];
            worst.reloadPeakKB[i] = std::max(worst.reloadPeakKB[i], m.reloadPeakKB[i]);
            worst.reloadRSSKB[i] = std::max(worst.reloadRSSKB[i], m.reloadRSSKB[i]);
        }
        worst.openPeakKB = std::max(worst.openPeakKB, m.openPeakKB);
        worst.openRSSKB = std::max(worst.openRSSKB, m.openRSSKB);
        state.SetIterationTime(wall / 3);
        reloads += wall / 3;
        floors += floor;
        load += loadAverage();
        ++runs;
    }
    auto mb = [](double kb) { return kb / 1024; };
    double reloadPeak = *std::max_element(std::begin(worst.reloadPeakKB), std::end(worst.reloadPeakKB));
    double reloadRSS = *std::max_element(std::begin(worst.reloadRSSKB), std::end(worst.reloadRSSKB));
    state.counters["reload_ms"] = reloads / runs * 1e3;
    state.counters["floor_ms"] = floors / runs * 1e3;
    state.counters["ratio"] = reloads / floors;
    state.counters["reload_cpu_ms"] = reloadCPU / (3 * runs) * 1e3;
    state.counters["open_rss_MB"] = mb(worst.openRSSKB);
    state.counters["open_peak_MB"] = mb(worst.openPeakKB);
    for (int i = 0; i < 3; ++i) {
        state.counters["reload" + std::to_string(i + 1) + "_rss_MB"] = mb(worst.reloadRSSKB[i]);
        state.counters["reload" + std::to_string(i + 1) + "_peak_MB"] = mb(worst.reloadPeakKB[i]);
    }
    state.counters["rss_per_open"] = reloadRSS / worst.openRSSKB;
    state.counters["peak_over_open_MB"] = mb(reloadPeak - worst.openPeakKB);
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
    // The history of 300 pictures, streamed when read.
    benchmark::RegisterBenchmark("StoreOpening/reload3x/300x2MB-0.8GB", reloadStore)
        ->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
}

int const registered = (registerAll(), 0);

} // namespace
