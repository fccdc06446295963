// Copies are read the moment they take the clipboard: quick copies are each kept once, our own
// write is the only change the skip flag swallows, and a secret copy is never read.
#include "CaptureDesktopTest.h"
#include "ScriptedSelectionOwner.h"
#include "support/NoiseImage.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using namespace std::chrono_literals;

namespace {

using ImmediateCapture = CaptureDesktopTest;

// The general pasteboard as the poller sees it, with a log of each reading (when it began, and
// when and how it ended or was abandoned for a newer copy) and of each change count it looked at.
class ObservedPasteboard final : public Pasteboard {
public:
    struct Reading {
        qint64 began = 0;
        std::optional<qint64> ended;
        std::optional<PasteboardCapture::Outcome> outcome;
        std::optional<qint64> abandoned;
    };

    explicit ObservedPasteboard(Pasteboard& inner)
        : m_inner(inner)
    {
        m_clock.start();
    }

    std::optional<QStringList> types() override { return m_inner.types(); }
    std::optional<QByteArray> dataForType(QString const& type) override { return m_inner.dataForType(type); }
    std::int64_t changeCount() const override
    {
        looks.push_back(m_inner.changeCount());
        return looks.back();
    }
    std::int64_t clearContents() override { return m_inner.clearContents(); }
    std::int64_t declareTypes(QStringList const& types) override { return m_inner.declareTypes(types); }
    bool setData(QByteArray const& data, QString const& type) override { return m_inner.setData(data, type); }
    bool setString(QString const& string, QString const& type) override { return m_inner.setString(string, type); }
    std::int64_t ownChangeCount() const override { return m_inner.ownChangeCount(); }

    std::unique_ptr<PasteboardReading> readAll(std::int64_t changeCount, CaptureDone done) override
    {
        readings[changeCount].began = m_clock.elapsed();
        auto inner = m_inner.readAll(changeCount, [this, changeCount, done = std::move(done)](PasteboardCapture capture) {
            readings[changeCount].ended = m_clock.elapsed();
            readings[changeCount].outcome = capture.outcome;
            done(std::move(capture));
        });
        if (!inner)
            return nullptr;
        return std::make_unique<Handle>(std::move(inner), [this, changeCount] {
            if (!readings[changeCount].ended)
                readings[changeCount].abandoned = m_clock.elapsed();
        });
    }

    qint64 now() const { return m_clock.elapsed(); }
    std::map<std::int64_t, Reading> readings;
    mutable std::vector<std::int64_t> looks;

private:
    class Handle final : public PasteboardReading {
    public:
        Handle(std::unique_ptr<PasteboardReading> inner, std::function<void()> gone)
            : m_inner(std::move(inner))
            , m_gone(std::move(gone))
        {
        }
        ~Handle() override
        {
            m_gone();
            m_inner.reset();
        }

    private:
        std::unique_ptr<PasteboardReading> m_inner;
        std::function<void()> m_gone;
    };

    Pasteboard& m_inner;
    QElapsedTimer m_clock;
};

TEST_F(ImmediateCapture, QuickCopiesAreEachRecordedOnceInOrder)
{
    std::vector<QByteArray> expected;
    for (int i = 0; i < 10; ++i) {
        QByteArray const text = "copy " + QByteArray::number(i);
        expected.insert(expected.begin(), text);
        d->copyWithXclip(text);
        // Each copy waits only until the clipboard is its own, well under a tick.
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return d->x->readWithXclip() == text; }));
    }
    ASSERT_TRUE(d->waitForClips(10));
    ASSERT_TRUE(lookedAgain());
    EXPECT_EQ(d->texts(), expected) << "a later look records none of them again";
}

TEST_F(ImmediateCapture, PicturesAndTextsAreReadByteExact)
{
    QByteArray const png = noisePng(1450);
    d->copyWithXclip(png, QStringLiteral("image/png"));
    ASSERT_TRUE(d->waitForClips(1, 30s));
    EXPECT_TRUE(d->history.front()->pasteboardData[PasteboardType::png] == png) << "an incremental transfer, whole";
    QByteArray const text("Grüße ✓\n");
    d->copyWithXclip(text);
    ASSERT_TRUE(d->waitForClips(2));
    EXPECT_EQ(d->history.front()->pasteboardData, (PasteboardData {{PasteboardType::string, text}}));
}

TEST_F(ImmediateCapture, TheSkipFlagSwallowsOurWriteAndNotTheCopyRightAfterIt)
{
    d->monitor->skipNextChange = true;
    d->general->clearContents();
    d->general->setString(QStringLiteral("ours"), PasteboardType::string);
    d->copyWithXclip("theirs, right after");
    ASSERT_TRUE(d->waitForClips(1));
    ASSERT_TRUE(lookedAgain());
    EXPECT_EQ(d->texts(), std::vector<QByteArray> {"theirs, right after"});
    EXPECT_FALSE(d->monitor->skipNextChange);

    d->monitor->skipNextChange = true;
    d->copyWithXclip("theirs, before our write");
    ASSERT_TRUE(d->waitForClips(2));
    EXPECT_TRUE(d->monitor->skipNextChange) << "still waiting for our own write";
    d->general->clearContents();
    d->general->setString(QStringLiteral("ours"), PasteboardType::string);
    // The poller has looked at our write once the flag is down.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !d->monitor->skipNextChange; }));
    ASSERT_TRUE(lookedAgain());
    EXPECT_EQ(d->history.size(), 2u);
}

TEST_F(ImmediateCapture, ASecretCopyIsNeverRead)
{
    ScriptedSelectionOwner owner(d->x->display(), X11Pasteboard::generalSelection,
        {{"UTF8_STRING", "hunter2"}, {"text/html", "<b>hunter2</b>"}, {"x-kde-passwordManagerHint", "secret"}});
    ASSERT_TRUE(owner.owning());
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        auto const asked = owner.requested();
        return std::find(asked.begin(), asked.end(), "x-kde-passwordManagerHint") != asked.end();
    }));
    ASSERT_TRUE(lookedAgain());
    EXPECT_TRUE(d->history.empty());
    EXPECT_EQ(owner.requested(), (std::vector<QByteArray> {"TARGETS", "x-kde-passwordManagerHint"}));
}

TEST_F(ImmediateCapture, InBurstsOfCopiesOnlyACopyWhoseOwnerWasReplacedBeforeItsReadingEndedIsMissed)
{
    ObservedPasteboard observed(*d->general);
    d->monitor = std::make_unique<ClipboardMonitor>(
        ClipboardMonitor::Platform {observed, *d->drag, *d->workspace, *d->keyEvents, d->sounds, d->scheduler}, *d->prefs,
        ClipboardMonitor::Store {
            [this] { return d->history.empty() ? nullptr : d->history.front(); },
            [this](std::shared_ptr<ClipboardItem> clip) { d->history.insert(d->history.begin(), clip); },
            [](int) {},
            [] {},
        });
    d->monitor->start();
    // Each notice of a new owner, in order, and whether the poller looked at the clipboard for it.
    std::vector<bool> heeded;
    d->workspace->watchClipboardOwner([&] {
        auto const looked = observed.looks.size();
        d->monitor->pasteboardDidChange();
        heeded.push_back(observed.looks.size() > looked);
    });
    auto const stopWatching = qScopeGuard([&] {
        d->workspace->watchClipboardOwner(nullptr);
        d->monitor.reset();
    });
    // The main thread is also busy elsewhere now and then, as while a large history is saved:
    // often briefly, and once a second for longer than the gap between two copies.
    std::vector<std::pair<qint64, qint64>> holds;
    auto hold = [&](unsigned long ms) {
        auto const from = observed.now();
        QThread::msleep(ms);
        holds.emplace_back(from, observed.now());
    };
    QTimer busy, longBusy;
    QObject::connect(&busy, &QTimer::timeout, [&] { hold(25); });
    QObject::connect(&longBusy, &QTimer::timeout, [&] { hold(150); });
    busy.start(70);
    longBusy.start(1000);

    struct Copy {
        QByteArray text;
        std::int64_t changeCount;
    };
    std::vector<Copy> copies;
    int const bursts = 12, perBurst = 8;
    for (int burst = 0; burst < bursts; ++burst) {
        // Copies made by another program, about 60 ms plus an xclip start apart, whatever the
        // loop here is doing.
        auto const before = d->general->changeCount();
        auto& copier = d->x->startBackground(QStringLiteral("sh"),
            {QStringLiteral("-c"),
                QStringLiteral("for i in $(seq 0 %1); do printf 'burst %2 copy %s' $i | xclip -selection clipboard -i; sleep 0.06; done")
                    .arg(perBurst - 1)
                    .arg(burst)});
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return copier.state() == QProcess::NotRunning; }, 30s));
        // The last xclip may take the clipboard after the loop that started it has ended.
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return d->general->changeCount() >= before + perBurst; }));
        ASSERT_EQ(d->general->changeCount(), before + perBurst) << "each copy took the clipboard once";
        for (int i = 0; i < perBurst; ++i)
            copies.push_back({"burst " + QByteArray::number(burst) + " copy " + QByteArray::number(i), before + i + 1});
    }
    // Done with the last copy: the poller has taken its change, and its reading has ended.
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        return d->monitor->lastChangeCount() == d->general->changeCount() && !d->monitor->isReadingGeneral();
    }, 10s));

    busy.stop();
    longBusy.stop();
    // How much of a span the main thread spent on the other work.
    auto heldDuring = [&](qint64 from, qint64 to) {
        qint64 held = 0;
        for (auto const& [start, end] : holds)
            held += std::max<qint64>(0, std::min(end, to) - std::max(start, from));
        return held;
    };
    auto const texts = d->texts();
    std::set<std::int64_t> const seen(observed.looks.begin(), observed.looks.end());
    std::ostringstream log;
    int missing = 0, faults = 0;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto const& copy = copies[i];
        bool const recorded = std::find(texts.begin(), texts.end(), copy.text) != texts.end();
        auto const it = observed.readings.find(copy.changeCount);
        log << copy.text.constData() << ": " << (recorded ? "recorded" : "MISSING");
        missing += !recorded;
        if (it == observed.readings.end()) {
            // The copies took the clipboard one after the other: the i-th notice is this copy's.
            // Excused only when the poller looked for it and already found a newer owner.
            bool const lookedForIt = i < heeded.size() && heeded[i];
            bool const sawIt = seen.contains(copy.changeCount);
            log << (!lookedForIt ? "; never read: the poller did not look at the clipboard for its notice\n"
                    : sawIt      ? "; never read, though the poller saw it own the clipboard\n"
                                 : "; never read: its owner was replaced before the loop got to it\n");
            faults += !lookedForIt || sawIt;
            continue;
        }
        auto const& reading = it->second;
        // Whether the owner was still the owner when the reading ended.
        bool stillOwner = false;
        if (reading.ended) {
            stillOwner = reading.outcome == PasteboardCapture::Outcome::complete;
            log << "; read in " << (*reading.ended - reading.began) << " ms (" << heldDuring(reading.began, *reading.ended)
                << " ms of it other work), owner " << (stillOwner ? "still the owner at the end" : "replaced before the end");
        } else if (reading.abandoned) {
            // A reading that ended is handed over at once: one abandoned had not ended.
            log << "; abandoned after " << (*reading.abandoned - reading.began) << " ms ("
                << heldDuring(reading.began, *reading.abandoned)
                << " ms of it other work) when the next copy took over: owner replaced before the end";
        }
        log << "\n";
        faults += !recorded && stillOwner;
    }
    std::printf("%s%d of %zu copies missing\n", log.str().c_str(), missing, copies.size());
    EXPECT_EQ(heeded.size(), copies.size()) << "one notice for each new owner";
    EXPECT_EQ(std::count(heeded.begin(), heeded.end(), false), 0) << "notices the poller did not look at the clipboard for";
    EXPECT_EQ(faults, 0) << "copies lost that could be read: the owner outlived the reading, or owned the clipboard when the poller looked or should have";
    EXPECT_LE(missing, int(copies.size()) / 3) << log.str();
    for (auto const& [count, reading] : observed.readings)
        EXPECT_TRUE(reading.ended || reading.abandoned || count == d->general->changeCount()) << count;
}

TEST_F(ImmediateCapture, ADragIsRecordedWhenItsButtonIsReleasedOrTheClipBarHides)
{
    ASSERT_TRUE(d->eventMonitors && d->ownerChangesTold) << "this desktop wakes the poller";
    ASSERT_FALSE(d->monitor->isTicking());
    d->prefs->storeDragAndDrop = true;
    bool barShown = false;
    // A look at the drag pasteboard asks first whether the bar is shown, then decides at once
    // on what the pasteboard holds: the change it held at the last look.
    std::int64_t lookedAt = -1;
    d->monitor->isClipBarVisible = [&] {
        lookedAt = d->drag->changeCount();
        return barShown;
    };
    // Until the poller has looked at the drag pasteboard as it is now.
    auto lookedAtTheDrag = [&] {
        auto const now = d->drag->changeCount();
        return XServerFixture::waitUntil([&] { return lookedAt >= now; });
    };
    // Whether it began to read that change.
    auto dragRead = [&] { return d->monitor->lastDragChangeCount() == d->drag->changeCount(); };
    auto xdotool = [&](QString action) { return d->x->run(QStringLiteral("xdotool"), {action, QStringLiteral("1")}).exitCode == 0; };

    ASSERT_TRUE(xdotool(QStringLiteral("mousedown")));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return d->keyEvents->pressedMouseButtons() != 0; }));
    {
        ScriptedSelectionOwner source(d->x->display(), X11Pasteboard::dragSelection, {{"UTF8_STRING", "held drag"}});
        ASSERT_TRUE(source.owning());
        ASSERT_TRUE(lookedAtTheDrag());
        EXPECT_FALSE(dragRead()) << "a drag still held is not taken";
        EXPECT_TRUE(d->history.empty());
        ASSERT_TRUE(xdotool(QStringLiteral("mouseup")));
        ASSERT_TRUE(d->waitForClips(1));
        EXPECT_EQ(d->texts(), std::vector<QByteArray> {"held drag"});

        barShown = true;
        ScriptedSelectionOwner next(d->x->display(), X11Pasteboard::dragSelection, {{"UTF8_STRING", "under the bar"}});
        ASSERT_TRUE(next.owning());
        ASSERT_TRUE(lookedAtTheDrag());
        EXPECT_FALSE(dragRead()) << "not while the bar is shown";
        EXPECT_EQ(d->history.size(), 1u);
        barShown = false;
        d->monitor->clipBarDidHide();
        ASSERT_TRUE(d->waitForClips(2));
        EXPECT_EQ(d->texts().front(), "under the bar");
    }
}

}
