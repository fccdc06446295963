// The verified start-up backup of a large saved folder and the pruning of twenty backups,
// each against a floor measured in the same run on the same bytes.
#include "platform/FileSystem.h"
#include "store/ManagedBackupCatalog.h"
#include "store/Sha256.h"
#include "store/StartupHistoryBackup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Gives wall time in seconds, so waiting for the disk counts, which CPU time would leave out. The
// steady clock is not moved by changes to the system time.
template<class F>
double timed(F&& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return seconds(std::chrono::steady_clock::now() - start);
}

// ORLUNE_BENCH_BIG=1: the 1 GiB folder; otherwise 256 MiB, which keeps a run short on a shared machine.
qint64 savedBytes() { return qgetenv("ORLUNE_BENCH_BIG") == "1" ? qint64(1) << 30 : qint64(256) << 20; }

// A history that holds most of the bytes, twenty archives and the metadata, as the store writes them.
void layOut(QString const& folder, qint64 total)
{
    // Creates the outer folder too, which the files written below need.
    QDir().mkpath(folder + QStringLiteral("/ClipSets"));
    auto fill = [](QString const& path, qint64 size) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray piece(1 << 20, Qt::Uninitialized);
        // Writes in pieces of 1 MiB and cuts the last to what remains: for the 200 bytes of
        // metadata, one piece is filled and 200 bytes of it are written. Each piece gets new
        // random content, so the files do not consist of one repeated block.
        for (qint64 written = 0; written < size; written += piece.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(piece.data()), piece.size() / 4);
            file.write(piece.constData(), std::min<qint64>(piece.size(), size - written));
        }
    };
    // Sixty percent goes to the history and the rest is split between twenty archives. For 256 MiB
    // that is 161061273 bytes of history and 5368709 bytes for each archive; the rounding loses a
    // few bytes.
    fill(folder + QStringLiteral("/ClipHistory.json"), total * 6 / 10);
    for (int i = 0; i < 20; ++i)
        fill(folder + QStringLiteral("/ClipSets/Archive %1.json").arg(i), total * 4 / 10 / 20);
    fill(folder + QStringLiteral("/metadata.json"), 200);
}

// Goes through subfolders and includes hidden files. The paths begin with `folder` as given, which
// backupFloor relies on when it cuts that prefix off.
QStringList filesBelow(QString const& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Reads and hashes each file through the store's own helper, so a floor and the work compared with
// it use the same hashing code.
void hashOnce(QStringList const& files, FileSystem& fileSystem)
{
    for (auto const& path : files)
        benchmark::DoNotOptimize(hashedFile(path, fileSystem, StartupHistoryBackup::Failure::changedOrIncomplete));
}

// The least any verified backup must do: copy every file to disk, hash the source once and
// read the copy back once.
double backupFloor(QString const& source, QString const& scratch, FileSystem& fileSystem)
{
    // Clearing the last round's copies and listing the source happen before the clock starts.
    QDir(scratch).removeRecursively();
    auto files = filesBelow(source);
    return timed([&] {
        std::unique_ptr<char[]> buffer(new char[1 << 20]);
        QStringList copies;
        for (auto const& path : files) {
            // Cutting off the source path leaves the part from the slash on, such as
            // "/ClipSets/Archive 0.json", which is then put after the scratch folder.
            auto copy = scratch + path.mid(source.size());
            QDir().mkpath(QFileInfo(copy).path());
            auto in = fileSystem.openForReading(fileSystemPath(path));
            auto out = fileSystem.createFile(fileSystemPath(copy), 0600);
            while (auto n = in->read(buffer.get(), 1 << 20))
                out->write(buffer.get(), n);
            // Each copy is forced to disk before it is closed, so the floor pays for real writes
            // and not just for filling the system's cache.
            out->sync();
            out->close();
            copies << copy;
        }
        hashOnce(files, fileSystem);
        hashOnce(copies, fileSystem);
    });
}

void verifiedStartupBackup(benchmark::State& state)
{
    QTemporaryDir dir;
    PosixFileSystem fileSystem;
    auto source = dir.path() + QStringLiteral("/BrimvaleOrlune");
    auto backups = dir.path() + QStringLiteral("/BrimvaleOrlune Verified Backups");
    layOut(source, savedBytes());
    double total = 0, floor = 0;
    for (auto _ : state) {
        // An empty backup folder gives each round the same work. Removing the old one costs
        // nothing in the result, because only the time passed to SetIterationTime is reported.
        QDir(backups).removeRecursively();
        auto elapsed = timed([&] { benchmark::DoNotOptimize(StartupHistoryBackup::prepare(source, backups, fileSystem)); });
        total += elapsed;
        state.SetIterationTime(elapsed);
        // The floor runs once beside each backup, so a slow spell of the machine tends to weigh on
        // both sides of the ratio.
        floor += backupFloor(source, dir.path() + QStringLiteral("/floor"), fileSystem);
    }
    state.counters["MiB"] = double(savedBytes() >> 20);
    state.counters["ms"] = total / double(state.iterations()) * 1e3;
    state.counters["floor_ms"] = floor / double(state.iterations()) * 1e3;
    state.counters["ratio"] = total / floor;
}

// Twenty proved backups of a 4 MiB folder; pruning proves them and removes seventeen.
void pruneTwentyBackups(benchmark::State& state)
{
    QTemporaryDir dir;
    PosixFileSystem fileSystem;
    auto source = dir.path() + QStringLiteral("/BrimvaleOrlune");
    auto backups = dir.path() + QStringLiteral("/BrimvaleOrlune Verified Backups");
    layOut(source, qint64(4) << 20);
    double total = 0, floor = 0;
    for (auto _ : state) {
        QDir(backups).removeRecursively();
        std::shared_ptr<StartupHistoryBackup::Receipt const> current;
        // Writing the loop number into the metadata makes the source differ for each of the twenty
        // backups. The file is closed first so that its bytes are written out before prepare reads
        // them. After the loop `current` holds the receipt of the newest backup, which prune is
        // given; it is dereferenced there, so the last prepare must have produced one.
        for (int i = 0; i < 20; ++i) {
            QFile marker(source + QStringLiteral("/metadata.json"));
            marker.open(QIODevice::WriteOnly);
            marker.write(QByteArray::number(i));
            marker.close();
            current = StartupHistoryBackup::prepare(source, backups, fileSystem).receipt;
        }
        // Floor: read every backup once and remove the seventeen that go.
        auto oneRead = timed([&] { hashOnce(filesBelow(backups), fileSystem); });
        auto elapsed = timed([&] { ManagedBackupCatalog(backups, fileSystem).prune(*current); });
        // Twenty less seventeen leaves three. With another count the timing would describe
        // different work, so the benchmark is reported as failed.
        if (QDir(backups).entryList({QStringLiteral("Before-Opening-*")}, QDir::Dirs).size() != 3)
            state.SkipWithError("pruning left another number of backups");
        total += elapsed;
        state.SetIterationTime(elapsed);
        QDir(backups).removeRecursively();
        for (int i = 0; i < 20; ++i)
            QDir().mkpath(backups + QStringLiteral("/copy %1").arg(i));
        // Builds plain copies for the removal floor, outside the timing. Each gets the 22 files of
        // the source (history, twenty archives, metadata) side by side, without the subfolder;
        // their names do not clash. QFile::copy creates no folders, hence the mkpath calls before
        // it.
        for (auto const& path : filesBelow(source))
            for (int i = 0; i < 17; ++i)
                QFile::copy(path, backups + QStringLiteral("/copy %1/").arg(i) + QFileInfo(path).fileName());
        // Removal uses the store's own removeTree, so the ratio shows what pruning costs beyond
        // one read of the backups and the deletions.
        floor += oneRead + timed([&] {
            for (int i = 0; i < 17; ++i)
                StartupHistoryBackup::removeTree(backups + QStringLiteral("/copy %1").arg(i), fileSystem);
        });
    }
    state.counters["ms"] = total / double(state.iterations()) * 1e3;
    state.counters["floor_ms"] = floor / double(state.iterations()) * 1e3;
    state.counters["ratio"] = total / floor;
}

// The time comes from SetIterationTime, and the number of rounds is fixed because the untimed
// preparation of a round is itself costly.
BENCHMARK(verifiedStartupBackup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(pruneTwentyBackups)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
