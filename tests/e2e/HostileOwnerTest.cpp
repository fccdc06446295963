// Clipboard owners that stall, drip or answer slowly: the poller keeps serving the event loop,
// records the user's copy made meanwhile, never mixes two owners in one clip, and the running
// program still quits at once on SIGTERM.
#include "CaptureDesktopTest.h"

#include <QElapsedTimer>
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

TEST_F(HostileOwner, ManyNewTargetNamesKeepTheAtomCacheBoundedAndNamesRight)
{
    auto connection = X11SelectionConnection::open(d->x->display());
    ASSERT_TRUE(connection);
    std::vector<xcb_atom_t> atoms;
    for (int i = 0; i < 3 * X11SelectionConnection::kAtomCacheLimit; ++i)
        atoms.push_back(connection->atom("application/x-target-" + QByteArray::number(i)));
    EXPECT_LE(connection->cachedAtomCount(), X11SelectionConnection::kAtomCacheLimit);
    auto const names = connection->atomNames(atoms);
    EXPECT_LE(connection->cachedAtomCount(), X11SelectionConnection::kAtomCacheLimit);
    for (std::size_t i = 0; i < atoms.size(); ++i)
        ASSERT_EQ(names[i], "application/x-target-" + QByteArray::number(qulonglong(i)));
    EXPECT_EQ(connection->atom("application/x-target-0"), atoms.front());

    // An owner offering more targets than the cache holds is still read whole.
    ASSERT_TRUE(d->startHostileOwner({"--mode", "slow", "--targets", "1500", "--delay", "0", "--size", "1"}));
    ASSERT_TRUE(d->waitForClips(1, 20s));
    EXPECT_EQ(d->history.front()->pasteboardData.size(), 1500u);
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
