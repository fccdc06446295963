/*
 * Runs the engine's text tools and its date and time insertion from selection to keystroke on an
 * in-memory desktop, without a clipboard monitor or hotkey manager attached. Each test fills the
 * selection or the clipboard, starts a tool, lets the scheduler run past the delays, and then
 * compares the clipboard's full contents and the posted keystrokes.
 */
#include "app/PasteEngine.h"

#include "support/InMemoryDesktop.h"
#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

namespace {

RecordingKeyEvents::Keystroke const commandV {9, 0x100000};
using Entries = std::vector<std::pair<QString, QByteArray>>;

struct PasteToolsFixture : ::testing::Test {
    // The dates and times below are compared as exact text, so the locale is fixed, and it is set
    // before the engine is built.
    ScopedLocale locale {"en_US"};
    InMemoryDesktop desktop;
    PasteEngine engine {{desktop.general, desktop.selection, desktop.workspace, desktop.keyEvents, desktop.accessibility,
                            desktop.sounds, desktop.scheduler},
        desktop.prefs, {4242, QStringLiteral("com.brimvale.orlune")}};
    int guidanceShown = 0;

    PasteToolsFixture()
    {
        engine.onPresentAccessibilityGuidance = [this] { ++guidanceShown; };
        desktop.workspace.launch(QStringLiteral("app.A"), 10);
    }
};

}

TEST_F(PasteToolsFixture, ATextToolOnTheSelectionPastesOnlyWhenItWrote)
{
    // The selection also offers HTML, but the tool writes its result as a string alone, so no old
    // formatting survives beside the new text.
    desktop.selection.simulateCopy({{PasteboardType::string, "shout"}, {PasteboardType::html, "<b>shout</b>"}});
    engine.runOnSelection([this] { engine.runOnPasteboardStringThenPaste(engine.applyTextToolToPasteboardAction(TextTools::Tool::uppercase)); });
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(desktop.general.entries(), (Entries {{PasteboardType::string, "SHOUT"}}));
    EXPECT_EQ(desktop.keyEvents.posted, std::vector {commandV});

    // The calculate tool finds nothing to work out here. The copied selection stays on the
    // clipboard and the keystroke count stays at 1, since pasting would only put the same text
    // back.
    desktop.selection.simulateCopy({{PasteboardType::string, "no number"}});
    engine.runOnSelection([this] { engine.runOnPasteboardStringThenPaste(engine.applyTextToolToPasteboardAction(TextTools::Tool::calculate)); });
    desktop.scheduler.advance(2.0);
    EXPECT_EQ(desktop.general.entries(), (Entries {{PasteboardType::string, "no number"}}));
    EXPECT_EQ(desktop.keyEvents.posted.size(), 1u);
}

TEST_F(PasteToolsFixture, InsertToolsReplaceAnImageSelectionWithTheDateOrTime)
{
    // The clipboard holds no string, which the insert tools do not need: they replace its whole
    // content with their own text.
    desktop.general.simulateCopy({{PasteboardType::png, "png"}});
    engine.insertLongDateAtSelection(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3)));
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(desktop.general.entries(), (Entries {{PasteboardType::string, "Saturday, March 7, 2026"}}));
    EXPECT_EQ(desktop.keyEvents.posted, std::vector {commandV});

    engine.insertTimeAtSelection(QDateTime(QDate(2026, 3, 7), QTime(21, 5, 3)));
    desktop.scheduler.advance(1.0);
    // The character before PM is U+202F, a narrow no-break space. An ordinary space would fail the
    // comparison.
    EXPECT_EQ(desktop.general.entries(), (Entries {{PasteboardType::string, "9:05:03\u202FPM"}}));
}

TEST_F(PasteToolsFixture, InsertToolsWithoutTrustOnlyGuide)
{
    desktop.accessibility.trusted = false;
    desktop.general.simulateCopy({{PasteboardType::png, "png"}});
    testing::internal::CaptureStdout();
    engine.insertTimeAtSelection();
    testing::internal::GetCapturedStdout();
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(guidanceShown, 1);
    EXPECT_EQ(desktop.general.entries(), (Entries {{PasteboardType::png, "png"}}));
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
}
