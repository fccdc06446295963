// Reading another program's selection for the user's action, and reading an owner's text:
// nothing waits on the owner, one bound and one deadline hold for the whole copy, an honest
// owner is read whole whatever size it announced, and text converted from Latin-1 counts
// against the bound as it arrives.
#include "CaptureDesktopTest.h"
#include "OrluneProcess.h"

#include "app/PasteEngine.h"
#include "support/InMemoryAccessibility.h"
#include "support/LoopWatch.h"
#include "support/ResidentMemory.h"
#include "support/Sanitized.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr qsizetype bound = PasteboardCapture::maxBytes;
QString const chunk = QString::number(4 << 20);

// What this process writes to its standard output meanwhile.
class ConsoleLines {
public:
    ConsoleLines() { ::testing::internal::CaptureStdout(); }
    ~ConsoleLines()
    {
        if (!m_taken)
            take();
    }
    std::string take()
    {
        m_taken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool m_taken = false;
};

int count(std::string const& text, std::string const& part)
{
    int found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The paste engine over the real PRIMARY and CLIPBOARD, beside the poller of the capture desktop.
struct SelectionCopy : CaptureDesktopTest {
    std::unique_ptr<X11Pasteboard> primary;
    InMemoryAccessibility accessibility;
    std::unique_ptr<PasteEngine> engine;

    void SetUp() override
    {
        CaptureDesktopTest::SetUp();
        primary = X11Pasteboard::create("PRIMARY", d->x->display());
        ASSERT_TRUE(primary);
        engine = std::make_unique<PasteEngine>(
            PasteEngine::Platform {*d->general, *primary, *d->workspace, *d->keyEvents, accessibility, d->sounds, d->scheduler},
            *d->prefs, PasteEngine::OwnApplication {});
        engine->setClipboardMonitor(d->monitor.get());
    }

    QProcess* startPrimaryOwner(QStringList const& options)
    {
        auto const before = primary->changeCount();
        // An owner may first make hundreds of megabytes.
        auto* owner = d->startHostileOwner(QStringList {"--selection", "PRIMARY"} + options, 30s);
        if (!owner || !XServerFixture::waitUntil([&] { return primary->changeCount() != before; }))
            return nullptr;
        return owner;
    }

    // The copy of the selection, once it ended: the change count of its write, or nothing.
    std::optional<std::optional<std::int64_t>> copySelection(std::chrono::milliseconds timeout = 30s)
    {
        std::optional<std::optional<std::int64_t>> ended;
        engine->copySelectionToPasteboard(PasteEngine::SelectionCopy::recorded, [&](auto written) { ended = written; });
        XServerFixture::waitUntil([&] { return ended.has_value(); }, timeout);
        return ended;
    }
};

}

TEST_F(SelectionCopy, TheWholeCopyKeepsOneBoundWhateverTheNumberOfItsTypes)
{
    // The text and two types of its own, 300 MB each.
    ASSERT_TRUE(startPrimaryOwner(
        {"--mode", "drip", "--targets", "3", "--fill", "t", "--ready", "1", "--size", "300000000", "--chunk", chunk, "--interval", "0"}));
    // A loaded machine moves half a gigabyte through the X server slower than the deadline of a
    // user's reading allows: the bound is what is looked at here.
    auto request = PasteboardRequest::forUserAction();
    request.deadline = 120s;
    auto const start = restartResidentPeak();
    LoopWatch watch;
    ConsoleLines console;
    std::optional<PasteboardCapture> read;
    auto reading = primary->read(primary->changeCount(), request, [&](PasteboardCapture capture) { read = std::move(capture); });
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return read.has_value(); }, 120s));
    auto const said = console.take();
    auto const peak = residentPeakOver(start);
    std::printf("[   INFO   ] peak of resident memory %lld MiB over the start; the loop waited at most %lld ms\n",
        static_cast<long long>(peak >> 20), static_cast<long long>(watch.longestGapMs()));
    EXPECT_EQ(read->outcome, PasteboardCapture::Outcome::tooLarge);
    EXPECT_FALSE(read->entries);
    EXPECT_EQ(count(said, "Orlune:"), 1) << said;
    EXPECT_EQ(count(said, "more than 512 MiB"), 1) << said;
    // A sanitizer holds freed memory back, shadows what it hands out and slows every byte's
    // handling: half a gigabyte's figures are looked at only without one.
    if (!underSanitizer) {
        EXPECT_LT(watch.longestGapMs(), 1000) << "the loop was served while it was read, not held for it";
        EXPECT_LT(peak, bound + (64 << 20)) << "the copy held at most the bound";
        EXPECT_GT(peak, bound / 2) << "it was read up to the bound";
    }
}

TEST_F(SelectionCopy, AReadingForTheUserEndsByItsDeadlineWhileTheRecordingRoadsGoesOn)
{
    d->monitor->stop();
    struct Case {
        char const* name;
        QStringList options;
        // With a reading of the recording road beside it, which has no deadline.
        bool beside;
    };
    // Each progresses within the second a silent owner is given, and takes longer than the
    // deadline in all.
    Case const cases[] = {
        {"six slow types", {"--mode", "slow", "--targets", "6", "--delay", "450", "--size", "100"}, false},
        {"a text trickling a byte at a time", {"--mode", "drip", "--targets", "1", "--size", "100", "--chunk", "1", "--interval", "300"}, true},
    };
    auto const deadline = 2s;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(d->startHostileOwner(c.options));
        auto request = PasteboardRequest::forUserAction();
        request.deadline = deadline;
        std::optional<PasteboardCapture> read, recorded;
        ConsoleLines console;
        auto forUser = d->general->read(d->general->changeCount(), request, [&](PasteboardCapture capture) { read = std::move(capture); });
        std::unique_ptr<PasteboardReading> plain;
        if (c.beside)
            plain = d->general->readAll(d->general->changeCount(), [&](PasteboardCapture capture) { recorded = std::move(capture); });
        ASSERT_TRUE(forUser) << "it waits on the owner";
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return read.has_value(); }, 10s));
        auto const said = console.take();
        EXPECT_EQ(read->outcome, PasteboardCapture::Outcome::stalled);
        EXPECT_FALSE(read->entries);
        EXPECT_EQ(count(said, "Orlune:"), 1) << said;
        EXPECT_EQ(count(said, "gave no whole copy within 2 s"), 1) << said;
        if (c.beside) {
            EXPECT_TRUE(plain && !recorded) << "the reading of the recording road goes on";
        }
    }
}

TEST_F(SelectionCopy, AnHonestOwnerIsReadWholeWhateverSizeItAnnounced)
{
    d->copyWithXclip("before");
    ASSERT_TRUE(d->waitForClips(1));
    struct Case {
        char const* name;
        QString announced;
    };
    // 300,000 bytes in pieces of 8,000 every 50 ms: about two seconds.
    Case const cases[] = {
        {"four bytes, a lower bound", QStringLiteral("4")},
        {"nothing, as xclip does", QStringLiteral("0")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startPrimaryOwner({"--mode", "drip", "--targets", "1", "--announce", c.announced, "--fill", "h", "--size", "300000",
            "--chunk", "8000", "--interval", "50"}));
        auto const ended = copySelection();
        ASSERT_TRUE(ended && *ended);
        auto const copied = d->x->readWithXclip("UTF8_STRING");
        ASSERT_TRUE(copied);
        EXPECT_TRUE(*copied == QByteArray(300000, 'h')) << copied->size() << " bytes";
    }
}

TEST_F(SelectionCopy, LatinOneTextCountsAsTheUtf8ItBecomesAsItArrives)
{
    // Bytes of 0xE9 (é) become two bytes each: 255 MiB of them just fit, 257 MiB do not.
    struct Case {
        char const* name;
        qsizetype latin1;
        bool kept;
    };
    Case const cases[] = {
        {"just under the bound", bound / 2 - (1 << 20), true},
        {"just over the bound", bound / 2 + (1 << 20), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        d->history.clear();
        auto const start = restartResidentPeak();
        ConsoleLines console;
        auto* owner = d->startHostileOwner({"--mode", "drip", "--targets", "1", "--text-target", "STRING", "--fill-byte", "233", "--ready", "1", "--size",
            QString::number(c.latin1), "--chunk", chunk, "--interval", "0"}, 30s);
        ASSERT_TRUE(owner);
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return d->monitor->isReadingGeneral(); }));
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return !d->monitor->isReadingGeneral(); }, 60s));
        auto const said = console.take();
        auto const peak = residentPeakOver(start);
        std::printf("[   INFO   ] peak of resident memory %lld MiB over the start\n", static_cast<long long>(peak >> 20));
        if (c.kept) {
            ASSERT_TRUE(d->waitForClips(1)) << said;
            auto const& text = d->history.front()->pasteboardData.at(PasteboardType::string);
            ASSERT_EQ(text.size(), 2 * c.latin1);
            EXPECT_TRUE(text.startsWith("\xC3\xA9\xC3\xA9") && text.endsWith("\xC3\xA9\xC3\xA9"));
            EXPECT_EQ(text.count("\xC3\xA9"), c.latin1) << "every byte converted";
            EXPECT_EQ(count(said, "Orlune:"), 0) << said;
        } else {
            ASSERT_TRUE(lookedAgain());
            EXPECT_TRUE(d->history.empty());
            EXPECT_EQ(count(said, "more than 512 MiB"), 1) << said;
        }
        if (!underSanitizer) {
            EXPECT_LT(peak, bound + (64 << 20)) << "no second copy of the text beside the first";
        }
        d->history.clear();
        owner->kill();
        owner->waitForFinished(5000);
    }
}

namespace {

using SelectionCopyDesktop = OrluneDesktopTest;

}

TEST_F(SelectionCopyDesktop, TheHistoryWindowMapsWhileAnAppendReadsASlowOrHugeSelection)
{
    ASSERT_TRUE(InputDesktop::writeSettings({{QStringLiteral("ClipAppend"), true}}));
    OrluneProcess app;
    ASSERT_TRUE(app.waitUntilStarted()) << app.output().constData();
    auto const process = std::to_string(app.process().processId());
    auto& x = *desktop->x;
    auto historyShown = [&] { return !desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^Clip History$")).isEmpty(); };
    struct Case {
        char const* name;
        // The owner of the selection; xclip when empty.
        QStringList owner;
        // The console lines one of which ends the read by its limits; none when the owner gives
        // its copy.
        std::vector<char const*> ends;
    };
    Case const cases[] = {
        {"a plain owner", {}, {}},
        {"a byte every 0.9 s", {"--mode", "drip", "--targets", "1", "--size", "1000", "--chunk", "1", "--interval", "900"},
            {"gave no whole copy within 15 s"}},
        {"four types, each a byte every 0.9 s", {"--mode", "drip", "--targets", "4", "--size", "1000", "--chunk", "1", "--interval", "900"},
            {"gave no whole copy within 15 s"}},
        // Past the bound, or past the deadline where the machine moves the bytes slower.
        {"three types of 300 MB", {"--mode", "drip", "--targets", "3", "--fill", "t", "--ready", "1", "--size", "300000000", "--chunk", chunk, "--interval", "0"},
            {"more than 512 MiB", "gave no whole copy within 15 s"}},
        // The time to compare with, once the window was made before.
        {"a plain owner again", {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess* owner = nullptr;
        if (c.owner.isEmpty()) {
            ASSERT_TRUE(x.offerWithXclip("the plain selection", QStringLiteral("UTF8_STRING"), QStringLiteral("primary")));
        } else {
            owner = &x.startBackground(QStringLiteral(ORLUNE_HOSTILE_OWNER_PATH),
                QStringList {"--display", QString::fromUtf8(x.display()), "--selection", "PRIMARY"} + c.owner);
            ASSERT_TRUE(XServerFixture::waitUntil([&] { return owner->peek(64).startsWith("owning"); }, 30s));
        }
        auto const mark = app.output().size();
        auto said = [&] { return app.output().mid(mark); };
        auto const start = restartResidentPeak(process);

        desktop->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+c")});
        // The user's next keys, 0.35 s later.
        XServerFixture::waitUntil([] { return false; }, 350ms);
        QElapsedTimer sinceKeys;
        sinceKeys.start();
        desktop->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+super+v")});
        ASSERT_TRUE(XServerFixture::waitUntil(historyShown, 30s));
        auto const mapped = sinceKeys.elapsed();
        auto ended = [&] { return std::ranges::any_of(c.ends, [&](char const* line) { return said().contains(line); }); };
        bool const readStillOpen = !c.ends.empty() && !ended();
        std::printf("[   INFO   ] %s: the history window mapped %lld ms after its keys\n", c.name, static_cast<long long>(mapped));
        if (!c.ends.empty()) {
            EXPECT_TRUE(readStillOpen) << "the window waited for the read";
            ASSERT_TRUE(XServerFixture::waitUntil(ended, 40s)) << said().constData();
            std::printf("[   INFO   ] %s: %s", c.name, said().constData());
            EXPECT_EQ(said().count("Orlune: the owner of PRIMARY"), 1) << said().constData();
        }
        auto const peak = residentPeakOver(start, process);
        std::printf("[   INFO   ] %s: peak of resident memory %lld MiB over the start\n", c.name, static_cast<long long>(peak >> 20));
        if (!underSanitizer) {
            EXPECT_LT(peak, bound + (64 << 20)) << "the copy held at most the bound";
        }
        if (&c == &cases[0]) {
            EXPECT_TRUE(desktop->screenshot(QStringLiteral("selection-copy-history")));
        }
        desktop->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+super+v")});
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return !historyShown(); }, 10s));
        if (owner) {
            owner->kill();
            owner->waitForFinished(5000);
        }
    }
    // Only the plain selection was ever copied, and appended to itself; nothing of the others
    // reached the clipboard.
    auto const plain = QByteArray("the plain selection");
    EXPECT_EQ(x.readWithXclip("UTF8_STRING"), plain + ClipboardMonitor::defaultSeparator.toUtf8() + plain);
    EXPECT_LT(QFileInfo(storeFile(QStringLiteral("ClipHistory.json"))).size(), 1 << 20) << "no part of a dropped copy was recorded";
}
