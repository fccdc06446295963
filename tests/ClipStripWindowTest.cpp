/*
 * Sends made-up Qt key and mouse events to the strip's window and checks what the view-model, the
 * card rectangles and a few pixels show afterwards. The fixture fills a store with eight clips,
 * builds the panel over it and keeps a plain pointer to the window that the panel's factory
 * creates. Time comes from a manual scheduler, so animations move only when a test calls settle(),
 * which has to come before a frame whose geometry or pixels matter. Named frames are written as
 * PNG files under the build directory and are not compared with any reference picture.
 */
#include "StoreTestFixture.h"

#include "palettes/AnimatedClipBrowserPanel.h"
#include "palettes/ClipSnapshotCache.h"
#include "palettes/ui/AnimatedClipBrowserPanelWindow.h"
#include "platform/UserDefaults.h"

#include "support/DarkPalette.h"
#include "support/ManualScheduler.h"
#include "support/RecordingKeyEvents.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The strip's real window on Qt's offscreen platform: keys and clicks reach the view-model,
// and the pictures it draws are saved for a person to look at.
class ClipStripWindowTest : public StoreTest {
protected:
    ClipStripWindowTest()
    {
        // A card of 80 magnified 1.5 times is 120 wide, which is the width the first test expects
        // of the selected card.
        prefs->clipSize = 80;
        prefs->clipMagnification = 1.5;
        // A strongly red focus colour, about 230, 26, 26 out of 255, gives the ring test a wide
        // margin for its limits of red above 180 and green below 90.
        prefs->defaults().setDouble(0.9, QStringLiteral("FocusColorR"));
        prefs->defaults().setDouble(0.1, QStringLiteral("FocusColorG"));
        prefs->defaults().setDouble(0.1, QStringLiteral("FocusColorB"));
        ClipboardStore::Clips list;
        // Tests address these clips by position: index 2 is "pineapple" and index 5 is the long
        // text, so a new clip belongs at the end.
        for (auto text : {"The quick brown fox jumps over the lazy dog", "apple pie", "pineapple", "cherry", "kiwi",
                 "A longer clip of text that wraps over several lines of the card", "banana", "plum"})
            list.push_back(clip(QString::fromUtf8(text)));
        list[3]->isLocked = true;
        store->history = list;
        panel = std::make_unique<AnimatedClipBrowserPanel>(AnimatedClipBrowserView::Platform {*store, *prefs, scheduler, keyEvents, cache},
            BrowserMode::history, [this](AnimatedClipBrowserPanel& p) {
                auto w = std::make_unique<AnimatedClipBrowserPanelWindow>(p, [] { return false; });
                // The plain pointer is taken before ownership moves to the panel, and it is valid
                // only while the panel keeps the window.
                window = w.get();
                return std::unique_ptr<AnimatedClipBrowserPanel::Window>(std::move(w));
            });
        panel->show();
        window->resize(720, window->height());
        QApplication::processEvents();
    }

    AnimatedClipBrowserView& view() { return panel->view(); }
    void press(int key, QString const& text = {})
    {
        // sendEvent() delivers before it returns, so a test can check the view right after a key
        // press.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(window, &event);
    }
    // Drawn once (a card's spring starts when it is drawn), then a couple of seconds of frames.
    void settle()
    {
        window->grab();
        // 120 steps of 1/60 second make 2 seconds, with the clock moved on before the animations
        // take their step.
        for (int i = 0; i < 120; ++i) {
            scheduler.advance(1.0 / 60);
            view().advanceAnimations();
        }
    }
    QImage frame(QString const& name = {})
    {
        // Without a name the picture is only returned and no file is written.
        auto image = window->grab().toImage();
        if (!name.isEmpty()) {
            QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
            image.save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/clip-strip-widget-%1.png").arg(name));
        }
        return image;
    }

    // The scheduler, key events and cache are declared before the panel that is given them, so
    // they are destroyed after it.
    ManualScheduler scheduler;
    RecordingKeyEvents keyEvents;
    ClipSnapshotCache cache;
    std::unique_ptr<AnimatedClipBrowserPanel> panel;
    AnimatedClipBrowserPanelWindow* window = nullptr;
};

TEST_F(ClipStripWindowTest, KeysReachTheStripAndTheSelectedCardWearsTheFocusRing)
{
    press(Qt::Key_Right);
    press(Qt::Key_A, QStringLiteral("a"));
    press(Qt::Key_P, QStringLiteral("p"));
    // The plus sign must not end up in the search text, which stays "ap". The long clip matches
    // through "wraps".
    press(Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_EQ(view().searchText(), "ap");
    EXPECT_EQ(titles(view().filteredClips()), (QStringList {"apple pie", "pineapple", "A longer clip of text that wraps over several lines of the card"}));
    press(Qt::Key_Backspace);
    EXPECT_EQ(view().searchText(), "a");
    press(Qt::Key_Escape);
    EXPECT_TRUE(view().searchText().isEmpty());
    EXPECT_FALSE(view().showsFilterBar());

    press(Qt::Key_Right);
    // The rectangle and the pixel checked below are those of card 2, so the test stops here if
    // another card is selected.
    ASSERT_EQ(view().selectedIndex(), 2);
    settle();
    auto image = frame();
    auto card = window->cardImageRect(2);
    EXPECT_NEAR(card.width(), 120, 0.5) << "magnified 1.5 times";
    // The sample is taken in the middle of the card's top edge, where the ring is drawn.
    QColor ring = image.pixelColor(QPoint(int(card.center().x()), int(card.top())));
    EXPECT_GT(ring.red(), 180);
    EXPECT_LT(ring.green(), 90);
}

TEST_F(ClipStripWindowTest, AClickOnACardPastesItAndTheClearButtonEmptiesTheFilter)
{
    std::vector<QString> pasted;
    view().pasteThroughApplication = [&](std::shared_ptr<ClipboardItem> const& clip, bool) {
        pasted.push_back(clip->menuTitle);
        return true;
    };
    auto point = window->cardImageRect(2).center();
    auto click = [&](QPointF at) {
        QMouseEvent down(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // On a release Qt reports the button that went up but no longer counts it among those
        // held, hence NoButton.
        QMouseEvent up(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window, &down);
        QApplication::sendEvent(window, &up);
    };
    click(point);
    EXPECT_EQ(pasted, std::vector<QString> {"pineapple"});
    // No title contains "zz", so the clear button is tried with a filter that matches nothing.
    view().appendTypedCharacters("zz");
    click(window->filterClearButtonRect().center());
    EXPECT_TRUE(view().searchText().isEmpty());
}

TEST_F(ClipStripWindowTest, LooksRightInALightAndADarkPalette)
{
    auto original = QApplication::palette();
    for (auto [name, palette] : {std::pair {"light", original}, std::pair {"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        QApplication::processEvents();
        // Snapshots cached under the previous palette must not turn up in this palette's frames.
        cache.removeAll();
        QString suffix = QString::fromLatin1(name);
        view().clearFilter();
        view().updateMouseX(std::nullopt);
        settle();
        frame(QStringLiteral("at-rest-") + suffix);
        // The pointer is put 10 to the right of the card's centre, so the magnified frame shows an
        // off-centre hover.
        view().updateMouseX(view().cardCenter(2) + 10);
        settle();
        frame(QStringLiteral("magnified-") + suffix);
        view().updateMouseX(std::nullopt);
        // "apple" leaves two cards, "apple pie" and "pineapple", so the selection has somewhere to
        // move.
        view().appendTypedCharacters("apple");
        view().moveSelection(+1);
        settle();
        auto filtered = frame(QStringLiteral("filtered-") + suffix).convertToFormat(QImage::Format_RGB32);
        // The filter's text reads against its bar: the strongest difference from the bar's
        // own colour, beside the clear button, where the text "apple" is.
        auto ratio = filtered.devicePixelRatio();
        auto clear = window->filterClearButtonRect();
        QPoint bare((clear.left() - 20) * ratio, clear.center().y() * ratio);
        int background = filtered.pixelColor(bare).lightness();
        // Lightness runs from 0 to 255. A bar of 30 with text of 230 gives 200 and passes, while a
        // bar of 30 with text of 100 gives 70 and fails.
        int strongest = 0;
        for (int x = int((window->stripRect().left() + 40) * ratio); x < int((window->stripRect().left() + 80) * ratio); ++x)
            for (int y = int(clear.top() * ratio); y < int(clear.bottom() * ratio); ++y)
                strongest = std::max(strongest, std::abs(filtered.pixelColor(x, y).lightness() - background));
        EXPECT_GT(strongest, 120) << "the filter's text against its bar";
        auto menu = window->makeCardMenu(*store->history()[0]);
        // The menu is never shown, so it has to be given its natural size before it is grabbed.
        menu->adjustSize();
        menu->grab().save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/clip-strip-widget-context-menu-") + suffix + QStringLiteral(".png"));
        view().openQuickLook(store->history()[5]);
        QApplication::processEvents();
        frame(QStringLiteral("quick-look-") + suffix);
        view().closeQuickLook();
        QApplication::processEvents();
    }
    // The palette belongs to the whole application and would leak into later tests. The loop uses
    // only EXPECT checks, so a failed one still gets here.
    QApplication::setPalette(original);
}

}
