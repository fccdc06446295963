// Copies are read the moment they take the clipboard: quick copies are each kept once, our own
// write is the only change the skip flag swallows, and a secret copy is never read.
#include "CaptureDesktopTest.h"
#include "ScriptedSelectionOwner.h"
#include "support/NoiseImage.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

using ImmediateCapture = CaptureDesktopTest;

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
    settle(700ms);
    EXPECT_EQ(d->texts(), expected) << "the tick records none of them again";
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
    settle(700ms);
    EXPECT_EQ(d->texts(), std::vector<QByteArray> {"theirs, right after"});
    EXPECT_FALSE(d->monitor->skipNextChange);

    d->monitor->skipNextChange = true;
    d->copyWithXclip("theirs, before our write");
    ASSERT_TRUE(d->waitForClips(2));
    EXPECT_TRUE(d->monitor->skipNextChange) << "still waiting for our own write";
    d->general->clearContents();
    d->general->setString(QStringLiteral("ours"), PasteboardType::string);
    settle(700ms);
    EXPECT_EQ(d->history.size(), 2u);
    EXPECT_FALSE(d->monitor->skipNextChange);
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
    settle(700ms);
    EXPECT_TRUE(d->history.empty());
    EXPECT_EQ(owner.requested(), (std::vector<QByteArray> {"TARGETS", "x-kde-passwordManagerHint"}));
}

TEST_F(ImmediateCapture, ADragIsRecordedWhenItsButtonIsReleasedOrTheClipBarHides)
{
    ASSERT_TRUE(d->eventMonitors && d->ownerChangesTold) << "this desktop wakes the poller";
    ASSERT_FALSE(d->monitor->isTicking());
    d->prefs->storeDragAndDrop = true;
    bool barShown = false;
    d->monitor->isClipBarVisible = [&] { return barShown; };
    auto xdotool = [&](QString action) { return d->x->run(QStringLiteral("xdotool"), {action, QStringLiteral("1")}).exitCode == 0; };

    ASSERT_TRUE(xdotool(QStringLiteral("mousedown")));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return d->keyEvents->pressedMouseButtons() != 0; }));
    {
        ScriptedSelectionOwner source(d->x->display(), X11Pasteboard::dragSelection, {{"UTF8_STRING", "held drag"}});
        ASSERT_TRUE(source.owning());
        settle(1200ms);
        EXPECT_TRUE(d->history.empty()) << "a drag still held is not taken";
        ASSERT_TRUE(xdotool(QStringLiteral("mouseup")));
        ASSERT_TRUE(d->waitForClips(1));
        EXPECT_EQ(d->texts(), std::vector<QByteArray> {"held drag"});

        barShown = true;
        ScriptedSelectionOwner next(d->x->display(), X11Pasteboard::dragSelection, {{"UTF8_STRING", "under the bar"}});
        ASSERT_TRUE(next.owning());
        settle(1200ms);
        EXPECT_EQ(d->history.size(), 1u) << "not while the bar is shown";
        barShown = false;
        d->monitor->clipBarDidHide();
        ASSERT_TRUE(d->waitForClips(2));
        EXPECT_EQ(d->texts().front(), "under the bar");
    }
}

}
