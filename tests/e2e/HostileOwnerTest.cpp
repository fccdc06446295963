// Clipboard owners that stall, drip, answer slowly, keep writing after they were left, list
// endless types or send without end, on the road of the poller and on the road of single
// reads: the event loop keeps being served, the user's copy made meanwhile is recorded, no
// read mixes two owners, no more is held than one copy may, and the running program still
// quits at once on SIGTERM. A big honest copy is recorded and saved in about twice its size.
#include "CaptureDesktopTest.h"
#include "support/LoopWatch.h"
#include "support/Sanitized.h"
#include "platform/x11/X11SelectionCapture.h"
#include "platform/x11/X11SelectionTargets.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The real program on the test's desktop, once it has started.
struct RunningOrlune {
    QProcess process;
    QByteArray output;

    bool start()
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ORLUNE_APP_PATH), {});
        return XServerFixture::waitUntil([&] { return said().contains(" started\n"); }, 20s);
    }
    QByteArray said() { return output += process.readAll(); }
    ~RunningOrlune()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// A value of a process's status, in bytes: "VmRSS:" resident now, "VmHWM:" at most since
// the last reset (or its start).
qint64 statusBytes(QByteArray const& key, QString const& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (auto const& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

// Starts the peak of resident memory again from now.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

QByteArray accumulated(QProcess& process, QByteArray& seen)
{
    seen += process.readAllStandardOutput();
    return seen;
}

struct HostileOwner : CaptureDesktopTest {
    // The owner started and seen by the general pasteboard, so a single read asks it.
    QProcess* startOwnerSeen(QStringList const& options)
    {
        auto const before = d->general->changeCount();
        auto* owner = d->startHostileOwner(options);
        if (!owner || !XServerFixture::waitUntil([&] { return d->general->changeCount() != before; }))
            return nullptr;
        return owner;
    }
    // Everything the owner said in its life: it ends once another program copies.
    QByteArray endAndReadAll(QProcess& owner, QByteArray said = {})
    {
        d->copyWithXclip("the next copy");
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return owner.state() == QProcess::NotRunning; }, 10s));
        return accumulated(owner, said);
    }
};

TEST_F(HostileOwner, TheUsersCopyMadeWhileAnOwnerStallsIsRecordedAlone)
{
    struct Case {
        char const* name;
        QStringList options;
    };
    Case const cases[] = {
        {"silent", {"--mode", "silent"}},
        {"dripping a large transfer", {"--mode", "drip", "--size", "4000000", "--chunk", "64", "--interval", "300"}},
        {"slow on each of many targets", {"--mode", "slow", "--targets", "60", "--delay", "700", "--size", "100"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        d->history.clear();
        LoopWatch watch;
        auto* owner = d->startHostileOwner(c.options);
        ASSERT_TRUE(owner);
        QByteArray said;
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(*owner, said).contains("asked data"); }));
        ASSERT_TRUE(d->monitor->isReadingGeneral());

        ASSERT_TRUE(d->x->offerWithXclip("the user's copy", QStringLiteral("UTF8_STRING")));
        ASSERT_TRUE(d->waitForClips(1, 5s));
        ASSERT_TRUE(lookedAgain());
        ASSERT_EQ(d->history.size(), 1u) << "nothing of the stalling owner";
        EXPECT_EQ(d->history.front()->pasteboardData, (PasteboardData {{PasteboardType::string, "the user's copy"}}))
            << "one clip, one owner";
        EXPECT_LT(watch.longestGapMs(), 250) << "the event loop kept being served";
    }
}

TEST_F(HostileOwner, AProgressingOwnerIsReadToTheEndAndASilentOneLeftAfterAboutASecond)
{
    struct Case {
        char const* name;
        QStringList options;
        std::size_t types;
        qsizetype textSize;
    };
    Case const cases[] = {
        {"a 300 KB transfer dripping for about 2 s", {"--mode", "drip", "--targets", "1", "--size", "300000", "--chunk", "8000", "--interval", "50"}, 1,
            300000},
        {"8 targets, 0.4 s each", {"--mode", "slow", "--targets", "8", "--delay", "400", "--size", "10"}, 8, 12},
        {"silent", {"--mode", "silent"}, 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        d->history.clear();
        LoopWatch watch;
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(d->startHostileOwner(c.options));
        if (!c.types) {
            ASSERT_TRUE(XServerFixture::waitUntil([&] { return timer.elapsed() > 500 && !d->monitor->isReadingGeneral(); }));
            EXPECT_LT(timer.elapsed(), 2500) << "left after about a second without progress";
            ASSERT_TRUE(lookedAgain());
            EXPECT_TRUE(d->history.empty());
            continue;
        }
        ASSERT_TRUE(d->waitForClips(1, 20s));
        EXPECT_LT(watch.longestGapMs(), 250);
        ASSERT_EQ(d->history.size(), 1u);
        auto const& data = d->history.front()->pasteboardData;
        EXPECT_EQ(data.size(), c.types);
        ASSERT_TRUE(data.contains(PasteboardType::string));
        EXPECT_EQ(data.at(PasteboardType::string).size(), c.textSize);
    }
}

TEST_F(HostileOwner, TheAtomCacheStaysBoundedAndKeepsAWholeListOfTypes)
{
    auto connection = X11SelectionConnection::open(d->x->display());
    auto other = X11SelectionConnection::open(d->x->display());
    ASSERT_TRUE(connection && other);
    auto interned = [&](int first, int count) {
        std::vector<xcb_atom_t> atoms;
        for (int i = first; i < first + count; ++i)
            atoms.push_back(other->atom("application/x-target-" + QByteArray::number(i)));
        return atoms;
    };
    auto const many = interned(0, 3 * X11SelectionConnection::kAtomCacheLimit);
    auto const names = connection->atomNames(many);
    EXPECT_LE(connection->cachedAtomCount(), X11SelectionConnection::kAtomCacheLimit);
    for (std::size_t i = 0; i < many.size(); ++i)
        ASSERT_EQ(names[i], "application/x-target-" + QByteArray::number(qulonglong(i)));
    EXPECT_EQ(connection->atom("application/x-target-0"), many.front());

    // One owner's longest list, looked up copy after copy among a few other names, stays known.
    auto const list = interned(100000, int(X11SelectionTargets::maxTargets));
    for (int copy = 0; copy < 5; ++copy) {
        connection->atomNames(list);
        connection->atomNames(interned(200000 + copy * 50, 50));
    }
    EXPECT_GE(connection->cachedAtomCount(), qsizetype(list.size())) << "not emptied when full";
}

TEST_F(HostileOwner, AnEndlessListOfTypesIsCutAtTheBoundAndTheLoopKeepsBeingServed)
{
    // 400,000 new names stay on the server for its lifetime: each case has a server of its own.
    for (int const targets : {40000, 400000}) {
        SCOPED_TRACE(targets);
        QString error;
        d = CaptureDesktop::start(&error);
        ASSERT_TRUE(d) << error.toStdString();
        // Naming 400,000 types takes the owner a while on a loaded machine.
        auto* owner = d->startHostileOwner({"--mode", "slow", "--targets", QString::number(targets), "--delay", "0", "--size", "1"}, 60s);
        ASSERT_TRUE(owner);
        LoopWatch watch;
        ASSERT_TRUE(d->waitForClips(1, 30s));
        // The first atoms of the list: TARGETS, the text and the owner's own types.
        std::size_t const kept = X11SelectionTargets::maxTargets - 1;
        EXPECT_EQ(d->history.front()->pasteboardData.size(), kept);
        auto const types = d->general->types();
        ASSERT_TRUE(types);
        EXPECT_EQ(std::size_t(types->size()), kept) << "the road of a single read is bounded too";
        EXPECT_LT(watch.longestGapMs(), 500) << "no copy holds the loop";
    }
    // A list answered in pieces without end is left once the types looked at are in.
    d->history.clear();
    ASSERT_TRUE(d->startHostileOwner({"--mode", "endless-types", "--targets", "299", "--size", "1", "--interval", "0"}));
    ASSERT_TRUE(d->waitForClips(1, 30s)) << "the copy is recorded";
    EXPECT_EQ(d->history.front()->pasteboardData.size(), 299u) << "the text and its 298 types";
}

TEST_F(HostileOwner, ACopyGivingMoreThanTheBoundIsDroppedAndItsMemoryReturned)
{
    // Pieces that fill the bound exactly, so that the last one kept lands on the bound itself.
    qsizetype const chunk = qsizetype(4) << 20;
    qint64 const before = statusBytes("VmRSS:");
    ASSERT_TRUE(resetPeakMemory());
    ASSERT_LT(statusBytes("VmHWM:") - before, 16 << 20) << "the peak is measured from now";
    auto* owner = d->startHostileOwner({"--mode", "endless", "--chunk", QString::number(chunk), "--interval", "0"});
    ASSERT_TRUE(owner);
    QByteArray said;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(*owner, said).contains("piece"); }));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !d->monitor->isReadingGeneral(); }, 60s));
    qint64 const peak = statusBytes("VmHWM:");
    std::printf("[   INFO   ] peak of resident memory %lld MiB over the start\n", static_cast<long long>((peak - before) >> 20));
    EXPECT_TRUE(d->history.empty());
    // A sanitizer's allocator holds freed memory back and shadows what it hands out.
    if (!underSanitizer) {
        EXPECT_LT(peak - before, X11SelectionCapture::maxBytes + (64 << 20)) << "memory stays under the bound";
        EXPECT_GT(peak - before, X11SelectionCapture::maxBytes / 2) << "the transfer was read up to the bound";
        EXPECT_LT(statusBytes("VmRSS:") - before, 64 << 20) << "and is returned when the copy is dropped";
    }

    // The pieces kept, the one refused and the one its taking asked for: once that last one is
    // written, a transfer still read would take it at once and ask for more. Then every piece
    // the owner ever wrote is counted.
    auto const pieces = X11SelectionCapture::maxBytes / chunk + 2;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(*owner, said).count("piece\n") >= pieces; }, 10s));
    auto const all = endAndReadAll(*owner, said);
    EXPECT_EQ(all.count("piece\n"), pieces) << "the transfer is stopped at the bound";

    // The copy that ended the owner is recorded as usual.
    ASSERT_TRUE(d->waitForClips(1));
    EXPECT_EQ(d->texts(), std::vector<QByteArray> {"the next copy"});
}

TEST_F(HostileOwner, AClipHoldsWhatArrivedWhateverItsOwnerAnnounced)
{
    struct Case {
        char const* name;
        QString announced;
        qsizetype size;
    };
    Case const cases[] = {
        {"far more than it gives", QString::number(X11SelectionCapture::maxBytes), 3000},
        {"less than it gives", QStringLiteral("4"), 3'000'000},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        d->history.clear();
        ASSERT_TRUE(d->startHostileOwner({"--mode", "drip", "--targets", "1", "--announce", c.announced, "--size", QString::number(c.size),
            "--chunk", "100000", "--interval", "0"}));
        ASSERT_TRUE(d->waitForClips(1));
        auto const& text = d->history.front()->pasteboardData.at(PasteboardType::string);
        EXPECT_EQ(text.size(), c.size);
        EXPECT_LE(text.capacity(), c.size + 64) << "only what arrived is held";
    }
}

TEST_F(HostileOwner, AnOwnerWritingOnAfterItWasLeftNeverReachesALaterCopy)
{
    // It answers with a long incremental transfer and, once another program takes the
    // clipboard, goes on answering every deletion of the property it was given.
    auto* late = d->startHostileOwner(
        {"--mode", "drip", "--linger", "1", "--fill", "L", "--size", "50000000", "--chunk", "1000", "--interval", "1"});
    ASSERT_TRUE(late);
    QByteArray said;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(*late, said).contains("asked data"); }));

    // More copies than any rotation of property names, each an incremental transfer too.
    int const copies = 12;
    for (int i = 0; i < copies; ++i) {
        QByteArray const fill(1, char('a' + i));
        auto* copy = d->startHostileOwner({"--mode", "drip", "--targets", "1", "--fill", QString::fromLatin1(fill), "--size", "30000",
            "--chunk", "1000", "--interval", "1"});
        ASSERT_TRUE(copy);
        ASSERT_TRUE(d->waitForClips(std::size_t(i + 1), 10s)) << "copy " << i;
        auto const& data = d->history.front()->pasteboardData;
        ASSERT_EQ(data.size(), 1u) << "copy " << i;
        EXPECT_EQ(data.at(PasteboardType::string), QByteArray(30000, fill[0])) << "copy " << i << ": its own bytes only";
    }
    ASSERT_TRUE(lookedAgain());
    EXPECT_EQ(d->history.size(), std::size_t(copies));
}

TEST_F(HostileOwner, AnOwnerLeftInTheMiddleOfASingleReadNeverReachesALaterOne)
{
    d->monitor->stop();
    // Each answers its first piece only after the single read has given up on it, then at once
    // at every deletion of the property it was given, as an owner left behind may; more of
    // them than any rotation of property names.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(startOwnerSeen({"--mode", "drip", "--linger", "1", "--fill", "L", "--size", "5000000", "--chunk", "1000",
            "--stall", "1300", "--interval", "1"}));
        EXPECT_EQ(d->general->dataForType(PasteboardType::string), std::nullopt) << "it stalled";
    }
    for (int i = 0; i < 6; ++i) {
        QByteArray const fill(1, char('a' + i));
        ASSERT_TRUE(startOwnerSeen({"--mode", "drip", "--targets", "1", "--fill", QString::fromLatin1(fill), "--size", "30000",
            "--chunk", "1000", "--interval", "1"}));
        EXPECT_EQ(d->general->types(), QStringList {PasteboardType::string}) << "read " << i;
        auto const text = d->general->dataForType(PasteboardType::string);
        EXPECT_TRUE(text == QByteArray(30000, fill[0]))
            << "read " << i << ": its own bytes only, not " << (text ? text->left(40).constData() : "nothing");
    }
}

TEST_F(HostileOwner, ASingleReadStopsAtItsBoundWhileASlowHonestOneIsReadWhole)
{
    d->monitor->stop();
    QString const bound = QString::number(X11SelectionCapture::maxBytes);
    qsizetype const chunk = qsizetype(4) << 20;
    struct Case {
        char const* name;
        QStringList options;
        bool readsTypes;
        // What the read gives: the number of types, or of bytes of text; nothing when negative.
        qsizetype expected;
        // The most pieces the owner may have written in its life; none counted when 0.
        qsizetype pieces;
    };
    Case const cases[] = {
        // The list, again and again: TARGETS, the text and 298 types of its own.
        {"an endless list of types", {"--mode", "endless-types", "--targets", "299", "--interval", "0"}, true, 299,
            qsizetype(X11SelectionTargets::maxTargets) / 300 + 2},
        {"an endless transfer announcing the bound", {"--mode", "endless", "--announce", bound, "--chunk", QString::number(chunk), "--interval", "0"},
            false, -1, X11SelectionCapture::maxBytes / chunk + 2},
        // What an owner announces is a lower bound: an honest one that gives more is read whole.
        {"a slow honest transfer announcing less than it gives", {"--mode", "drip", "--targets", "1", "--announce", "4", "--size", "300000",
            "--chunk", "8000", "--interval", "50"}, false, 300000, 0},
        {"a slow honest transfer of about 2 s", {"--mode", "drip", "--targets", "1", "--size", "300000", "--chunk", "8000", "--interval", "50"},
            false, 300000, 0},
        {"the same announcing nothing, as xclip does", {"--mode", "drip", "--targets", "1", "--announce", "0", "--size", "300000", "--chunk",
            "8000", "--interval", "50"}, false, 300000, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto* owner = startOwnerSeen(c.options);
        ASSERT_TRUE(owner);
        if (c.readsTypes) {
            auto const types = d->general->types();
            ASSERT_TRUE(types);
            EXPECT_EQ(types->size(), c.expected);
        } else {
            auto const text = d->general->dataForType(PasteboardType::string);
            EXPECT_EQ(text.has_value(), c.expected >= 0);
            if (text) {
                EXPECT_EQ(text->size(), c.expected);
            } else {
                EXPECT_EQ(d->general->types(), std::nullopt) << "the rest of the copy is skipped, as a stalled one is";
            }
        }
        auto const said = endAndReadAll(*owner);
        if (c.pieces) {
            EXPECT_LE(said.count("piece\n"), c.pieces) << "the owner was left at the bound";
        }
    }
}

TEST_F(HostileOwner, ASingleReadServesACopyBeingRecordedOnlyASliceAtATime)
{
    // A fast owner whose copy is being recorded; a single read of its types waits 0.8 s for
    // the answer, long enough for the whole recording were it served inside the read.
    qsizetype const size = 8'000'000;
    auto* owner = startOwnerSeen({"--mode", "drip", "--targets", "1", "--types-delay", "800", "--fill", "f", "--size", QString::number(size),
        "--chunk", "262144", "--interval", "0"});
    ASSERT_TRUE(owner);
    QByteArray said;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(*owner, said).contains("sending"); }, 10s));
    ASSERT_TRUE(d->monitor->isReadingGeneral());

    EXPECT_EQ(d->general->types(), QStringList {PasteboardType::string});
    // What the owner said meanwhile is in its pipe, read without serving the loop.
    owner->waitForReadyRead(100);
    EXPECT_FALSE(accumulated(*owner, said).contains("sent\n")) << "the recording was not served whole inside the read";

    // What was kept for later is served in order: the copy is recorded whole.
    ASSERT_TRUE(d->waitForClips(1, 30s));
    EXPECT_TRUE(d->history.front()->pasteboardData.at(PasteboardType::string) == QByteArray(size, 'f'));
}

TEST_F(HostileOwner, TheRunningProgramQuitsWithoutWaitingForAnOwnerThatAnswersSlowly)
{
    RunningOrlune orlune;
    ASSERT_TRUE(orlune.start()) << orlune.output.constData();
    auto& app = orlune.process;

    // 60 types, each answered 0.7 s after it is asked for: reading them all takes 42 s.
    auto* owner = d->startHostileOwner({"--mode", "slow", "--targets", "60", "--delay", "700", "--size", "100"});
    ASSERT_TRUE(owner);
    QByteArray said;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(*owner, said).count("asked data") >= 2; }, 10s))
        << "the program reads the owner";

    auto const askedBeforeQuit = accumulated(*owner, said).count("asked data");
    app.terminate();
    bool const ended = XServerFixture::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 10s);
    if (!ended) {
        app.kill();
        app.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    // The quit may let the type being answered finish, never wait for the next one. What the
    // owner said before the program ended is in its pipe by now.
    owner->waitForReadyRead(0);
    EXPECT_LE(accumulated(*owner, said).count("asked data"), askedBeforeQuit + 1) << "the quit waited for the owner";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(HostileOwner, ABigCopyIsRecordedAndSavedInAboutTwiceItsSize)
{
    d->monitor->stop();
    RunningOrlune orlune;
    ASSERT_TRUE(orlune.start()) << orlune.output.constData();
    auto const pid = QString::number(orlune.process.processId());
    qint64 const start = statusBytes("VmRSS:", pid);

    qsizetype const size = 150'000'000;
    d->copyWithXclip(QByteArray(size, 'a'));
    // Saved as Base64, written beside the file and linked into place once whole.
    QFileInfo const saved(d->x->dataHome() + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return QFileInfo(saved.filePath()).size() > size / 3 * 4; }, 60s))
        << orlune.said().constData();
    qint64 const peak = statusBytes("VmHWM:", pid) - start;
    std::printf("[   INFO   ] peak of resident memory %lld MiB over the start for a %lld MiB copy\n", static_cast<long long>(peak >> 20),
        static_cast<long long>(size >> 20));
    if (!underSanitizer) {
        EXPECT_LE(peak, 2 * size + (100 << 20)) << "the copy held at most twice on its way";
    }
}

}
