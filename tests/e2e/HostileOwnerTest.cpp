// Clipboard owners that stall, drip, answer slowly, keep writing after they were left, list
// endless types or send without end: the poller keeps serving the event loop, records the
// user's copy made meanwhile, never mixes two owners in one clip, holds no more than one copy
// may, and the running program still quits at once on SIGTERM.
#include "CaptureDesktopTest.h"
#include "platform/x11/X11SelectionCapture.h"
#include "platform/x11/X11SelectionTargets.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// The longest the event loop went without serving a 10 ms timer while it lives.
class LoopWatch {
public:
    LoopWatch()
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_timer.start();
    }
    qint64 longestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// A value of this process's status, in bytes: "VmRSS:" resident now, "VmHWM:" at most since
// the last reset.
qint64 statusBytes(QByteArray const& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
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

using HostileOwner = CaptureDesktopTest;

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
        settle(300ms);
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
            settle(100ms);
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
}

TEST_F(HostileOwner, ACopyGivingMoreThanTheBoundIsDroppedAndItsMemoryReturned)
{
    qint64 const before = statusBytes("VmRSS:");
    ASSERT_TRUE(resetPeakMemory());
    auto* owner = d->startHostileOwner({"--mode", "endless", "--chunk", "4000000", "--interval", "0"});
    ASSERT_TRUE(owner);
    QByteArray said;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(*owner, said).contains("piece"); }));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !d->monitor->isReadingGeneral(); }, 60s));
    auto const pieces = accumulated(*owner, said).count("piece");
    settle(300ms);
    EXPECT_EQ(accumulated(*owner, said).count("piece"), pieces) << "the transfer is stopped";
    EXPECT_TRUE(d->history.empty());
    qint64 const peak = statusBytes("VmHWM:");
    EXPECT_LT(peak - before, X11SelectionCapture::maxBytes + (64 << 20)) << "memory stays under the bound";
    EXPECT_GT(peak - before, X11SelectionCapture::maxBytes / 2) << "the transfer was read up to the bound";
    EXPECT_LT(statusBytes("VmRSS:") - before, 64 << 20) << "and is returned when the copy is dropped";

    // The next copy is recorded as usual.
    d->copyWithXclip("after the endless owner");
    ASSERT_TRUE(d->waitForClips(1));
    EXPECT_EQ(d->texts(), std::vector<QByteArray> {"after the endless owner"});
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
    settle(300ms);
    EXPECT_EQ(d->history.size(), std::size_t(copies));
}

TEST_F(HostileOwner, TheRunningProgramQuitsWithinASecondWhileAnOwnerAnswersSlowly)
{
    QProcess app;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    app.start(QStringLiteral(ORLUNE_APP_PATH), {});
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(app, output).contains(" started\n"); }, 20s)) << output.constData();

    auto* owner = d->startHostileOwner({"--mode", "slow", "--targets", "60", "--delay", "700", "--size", "100"});
    ASSERT_TRUE(owner);
    QByteArray said;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return accumulated(*owner, said).count("asked data") >= 2; }, 10s))
        << "the program reads the owner";

    QElapsedTimer timer;
    timer.start();
    app.terminate();
    bool const ended = XServerFixture::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 10s);
    auto const elapsed = timer.elapsed();
    if (!ended) {
        app.kill();
        app.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    EXPECT_LT(elapsed, 1000) << "SIGTERM served within a second";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

}
