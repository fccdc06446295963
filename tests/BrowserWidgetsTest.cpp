/*
 * Drives a real browser window over a filled store and checks its geometry, mouse handling,
 * painting and keyboard navigation. Two clocks are involved: delayed work of the controller runs
 * when a test advances the manual scheduler, while Qt's own layout, show and activation events
 * need processEvents. Mouse events go to the list's viewport in the same coordinates that the row
 * rectangles use, so rows are measured after the window has been shown. Pastes end in a string
 * list instead of another program, and the controller's selection, drawer and highlight are read
 * back directly.
 */
#include "StoreTestFixture.h"
#include "support/DarkPalette.h"
#include "support/InMemoryEventMonitors.h"
#include "support/ManualScheduler.h"
#include "support/NoiseImage.h"
#include "support/RecordingKeyEvents.h"
#include "support/RecordingSounds.h"

#include "browsers/BrowserClipListModel.h"
#include "browsers/ui/BrowserView.h"
#include "browsers/ui/BrowserWindowWidget.h"
#include "browsers/ui/ClipRowView1.h"
#include "browsers/ui/DrawerPanelWidget.h"
#include "browsers/ui/HistoryBrowserToolbar.h"
#include "browsers/ui/HistoryClipList.h"
#include "model/ColorLuminance.h"
#include "platform/StringCatalog.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

class BrowserWidgetsTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The history is filled before the window is built. Each title ends in its row index, so
        // "clip number 4" in the paste list means that row 4 was pasted.
        store->history = clips(30, "clip number ");
        window = std::make_unique<BrowserWindowWidget>(*store, BrowserMode::history,
            BrowserController::Platform {scheduler, sounds, monitors, keys}, *prefs, defaults, BrowserWindowWidget::Hooks {});
        // Records the title in place of a paste. The callback sits on the controller of the window
        // just built, so a test that rebuilds the window has to go through SetUp again.
        controller().pasteClip = [this](auto const& clip) { pasted << clip->menuTitle; };
    }
    BrowserController& controller() { return window->controller(); }
    HistoryClipList& list() { return window->view().list(); }
    // In viewport coordinates, so the result moves with the scroll position and fits both click
    // and a grab of the viewport.
    QRect rowRect(int row) { return list().visualRect(list().model()->index(row, 0)); }
    // The type replaces the press alone; a release follows in either case. A double click
    // therefore takes two calls, one plain and one with MouseButtonDblClick, which gives Qt's
    // usual sequence of press, release, double click, release.
    void click(QPoint at, QEvent::Type type = QEvent::MouseButtonPress)
    {
        auto global = list().viewport()->mapToGlobal(at);
        QMouseEvent press(type, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list().viewport(), &press);
        // A release names the left button as its cause but lists no button as still held, as Qt
        // reports it.
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list().viewport(), &release);
    }
    void showWindow()
    {
        // Pending events are processed before the controller hears of the window, so that the show
        // and layout events have been delivered by then. Calling this again on a visible window is
        // fine; the accent test does so.
        window->show();
        QApplication::processEvents();
        controller().windowResolved();
    }

    ManualScheduler scheduler;
    RecordingSounds sounds;
    InMemoryEventMonitors monitors;
    RecordingKeyEvents keys;
    // Declared after the scheduler and the three recorders, so it is destroyed before them and
    // they are still alive while the window is torn down.
    std::unique_ptr<BrowserWindowWidget> window;
    QStringList pasted;
};

TEST_F(BrowserWidgetsTest, WindowHasItsTitleAndMinimumAndRowsFollowTheFontSize)
{
    EXPECT_EQ(window->minimumSize(), QSize(245, 340));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Clip History"));
    // A resize below the minimum is raised to it: 100 by 100 becomes 245 by 340.
    window->resize(100, 100);
    EXPECT_EQ(window->size(), QSize(245, 340));
    showWindow();
    for (std::int64_t size : {9, 13, 24}) {
        // A row is 7 pixels higher than the font size: 16 for 9, 20 for 13 and 31 for 24. The
        // events are processed first so that a posted relayout is done before the row is measured.
        prefs->paletteFontSize = size;
        QApplication::processEvents();
        EXPECT_EQ(rowRect(0).height(), size + 7) << size;
    }
}

TEST_F(BrowserWidgetsTest, AClickWaitsForTheDoubleClickIntervalAndADoubleClickIsNoTap)
{
    showWindow();
    prefs->editorOnDoubleClick = 1;
    auto middle = rowRect(2).center();
    click(middle);
    EXPECT_FALSE(controller().drawer().isVisible()) << "the tap waits";
    // Qt gives the interval in milliseconds and the scheduler counts in seconds. An interval of
    // 400 becomes 0.41, just past the moment when a second click could still have made a double
    // click.
    scheduler.advance(QApplication::doubleClickInterval() / 1000.0 + 0.01);
    EXPECT_TRUE(controller().drawer().isVisible());
    EXPECT_EQ(controller().selectedID, store->history()[2]->id());

    // Closes the drawer that the first half opened; otherwise the last expectation could not tell
    // whether the double click had opened it.
    controller().drawer().parentHidden();
    auto other = rowRect(4).center();
    click(other);
    click(other, QEvent::MouseButtonDblClick);
    // Long enough for a tap still waiting from the first press to fire, so the hidden drawer shows
    // that the double click cancelled it.
    scheduler.advance(1.0);
    EXPECT_EQ(pasted, QStringList {QStringLiteral("clip number 4")});
    EXPECT_FALSE(controller().drawer().isVisible()) << "no tap came with the double click";
}

TEST_F(BrowserWidgetsTest, BadgeClickPastesWithoutSelecting)
{
    showWindow();
    // badgeRect takes the row's rectangle and answers in the same coordinates, so its centre can
    // be clicked directly.
    click(ClipRowView1::badgeRect(rowRect(1)).center());
    // A delayed tap would select the row by now; without this wait the empty selection would prove
    // nothing.
    scheduler.advance(1.0);
    EXPECT_EQ(pasted, QStringList {QStringLiteral("clip number 1")});
    EXPECT_FALSE(controller().selectedID);
}

TEST_F(BrowserWidgetsTest, SelectedRowIsAccentColouredWithReadableText)
{
    // A mid blue and a pale yellow, on either side of the luminance limit of 0.58, so that both
    // the white and the black title are tested.
    for (QColor accent : {QColor(0x30, 0x8c, 0xc6), QColor(0xf0, 0xe0, 0x60)}) {
        SCOPED_TRACE(accent.name().toStdString());
        QPalette palette = window->palette();
        palette.setColor(QPalette::Highlight, accent);
        window->setPalette(palette);
        showWindow();
        controller().selectedID = store->history()[0]->id();
        // Row coordinates are used below as pixel indexes into this picture, which holds at a
        // device pixel ratio of 1.
        auto image = list().viewport()->grab().toImage();
        QRect row = rowRect(0);
        // Sampled 3 pixels inside the right edge at half height, away from the title, where the
        // bare row background shows.
        EXPECT_EQ(QColor(image.pixel(row.right() - 3, row.center().y())), accent);
        bool dark = perceivedLuminance(accent) <= 0.58;
        bool found = false;
        for (int x = row.left() + 30; x < row.left() + 120 && !found; ++x)
            for (int y = row.top(); y < row.bottom() && !found; ++y) {
                QColor pixel(image.pixel(x, y));
                // Glyph edges are blended, so one pixel near the extreme is enough. The accents
                // cannot pass by themselves: the blue has a lightness of (198 + 48) / 2 = 123, not
                // above 200, and the yellow (240 + 96) / 2 = 168, not below 60.
                found = dark ? pixel.lightness() > 200 : pixel.lightness() < 60;
            }
        EXPECT_TRUE(found) << "title drawn in " << (dark ? "white" : "black");
    }
}

// The arrows belong to the window while it is key: after a click on the toolbar's "C",
// which then holds the focus, they still move the highlight.
TEST_F(BrowserWidgetsTest, ArrowKeysMoveTheHighlightAndScrollOnlyWhenNeeded)
{
    window->view().setToolbar(new HistoryBrowserToolbar(HistoryToolbarCommands(*store), {}));
    showWindow();
    window->activateWindow();
    // Activation arrives as an event, so it is processed before the check. The check is fatal
    // because the rest of the test depends on the window being the active one.
    QApplication::processEvents();
    ASSERT_TRUE(window->isActiveWindow());
    QPushButton* clear = nullptr;
    // The button is found by its localized label, so the search does not depend on the language
    // the test runs in.
    for (auto* button : window->findChildren<QPushButton*>())
        if (button->text() == localizedString(QStringLiteral("browser.clear")))
            clear = button;
    ASSERT_NE(clear, nullptr);
    // What a click on it leaves: the focus on the button.
    clear->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(window->focusWidget(), clear);
    // The window hands a key press to the control that has its focus.
    auto key = [&](int qtKey) {
        QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QApplication::sendEvent(window->focusWidget(), &event);
        QApplication::processEvents();
    };
    // With nothing highlighted before, the first press lands on row 0 and does not step past it.
    key(Qt::Key_Down);
    EXPECT_TRUE(controller().isKeyboardNavigating);
    EXPECT_EQ(controller().keyboardNavIndex, 0);
    EXPECT_EQ(list().verticalScrollBar()->value(), 0);
    // The first press gave row 0, and 29 more reach row 29, the last of the 30 clips. It starts
    // out below the visible part, so the list has to scroll.
    for (int i = 0; i < 29; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(controller().keyboardNavIndex, 29);
    EXPECT_TRUE(list().isRowVisible(29));
    EXPECT_GT(list().verticalScrollBar()->value(), 0);
    int scrolled = list().verticalScrollBar()->value();
    // Row 28 lies directly above the row just scrolled into view and is already visible, so the
    // scroll value must stay as it is.
    key(Qt::Key_Up);
    EXPECT_EQ(controller().keyboardNavIndex, 28);
    EXPECT_EQ(list().verticalScrollBar()->value(), scrolled) << "a visible row does not scroll";
    EXPECT_EQ(window->focusWidget(), clear) << "the focus stays where it was";
}

TEST_F(BrowserWidgetsTest, SavedGeometryOffEveryScreenComesBackOntoTheScreen)
{
    window->setGeometry(QRect(-5000, -4000, 300, 400));
    // The geometry is stored under the key of the history mode, the mode in which SetUp builds the
    // next window. The defaults belong to the fixture and survive the rebuild.
    defaults.setObject(window->saveGeometry(), BrowserWindowWidget::geometryKey(BrowserMode::history));
    // Destroys the old window first. The assignment in SetUp alone would construct the new one
    // while the old one still existed.
    window.reset();
    SetUp();
    auto area = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the centre has to lie within the available area, so a window that sticks out at an edge
    // still passes.
    EXPECT_TRUE(area.contains(window->geometry().center())) << window->geometry().x() << "," << window->geometry().y();
}

}

namespace {

// The window and its open drawer side by side, as the desktop would show them.
QImage windowWithDrawer(BrowserWindowWidget& window)
{
    auto list = window.grab().toImage();
    auto* panel = window.drawerPanel();
    // Without a drawer the image is null and has width and height 0, so the space kept for it
    // stays grey.
    QImage drawer = panel ? panel->grab().toImage() : QImage();
    // Leaves 250 pixels for the drawer and a margin of 10 on each side: a list 300 wide gives a
    // picture 570 wide.
    QImage both(list.width() + 250 + 20, std::max(list.height(), drawer.height()) + 20, QImage::Format_RGB32);
    both.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&both);
    // The drawer's right edge always meets the list at x = 260: a width of 250 starts at 10, a
    // width of 200 at 60. It is centred on the list's height, so 300 beside 400 starts at y = 60.
    painter.drawImage(QPoint(10 + 250 - drawer.width(), 10 + (list.height() - drawer.height()) / 2), drawer);
    painter.drawImage(QPoint(10 + 250, 10), list);
    return both;
}

}

TEST_F(BrowserWidgetsTest, LooksRightInALightAndADarkPalette)
{
    auto picture = ClipboardItem::create({{QStringLiteral("image/png"), noisePng(724, QImage::Format_RGB32)}}, QString(), std::nullopt);
    auto untitled = ClipboardItem::create({{QStringLiteral("application/x-thing"), "1"}}, QString(), std::nullopt);
    auto huge = ClipboardItem::create({{PasteboardType::string, QByteArray(10 << 20, 'w')}}, QString(200, QLatin1Char('w')), std::nullopt);
    // The four clips go in front of the 30 others: the picture is row 0, the untitled clip row 1,
    // the ten-mebibyte text row 2 and the long title row 3.
    store->history.modify([&](auto& list) {
        list.insert(list.begin(), {picture, untitled, huge, clip(QStringLiteral("A title that is much longer than sixty characters, so it is cut short"))});
    });
    scheduler.runPending();
    // The palette belongs to the whole application, so it is kept here and put back after the loop
    // for the tests that follow.
    auto original = QApplication::palette();
    for (auto [name, palette] : {std::pair {"light", original}, std::pair {"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        showWindow();
        controller().tap(store->history()[2]);
        // A second show places the drawer at once instead of sliding it.
        controller().drawer().show(store->history()[2]);
        QApplication::processEvents();
        ASSERT_TRUE(window->drawerPanel());
        auto image = windowWithDrawer(*window);
        // QImage::save does not create directories, so the path has to exist first.
        QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(image.save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/history-browser-%1-offscreen.png").arg(QLatin1String(name))));

        // An unselected title reads against the list's background.
        auto rows = list().viewport()->grab().toImage();
        // The tap selected row 2, so row 0 is drawn with the ordinary background and text colours.
        QRect row = rowRect(0);
        int background = QColor(rows.pixel(row.right() - 3, row.center().y())).lightness();
        int strongest = 0;
        // Keeps the largest difference in lightness from the background, on a scale of 0 to 255.
        // Blended glyph edges would pull an average down, whereas the core of a stroke shows the
        // true text colour.
        for (int x = row.left() + 30; x < row.left() + 80; ++x)
            for (int y = row.top(); y < row.bottom(); ++y)
                strongest = std::max(strongest, std::abs(QColor(rows.pixel(x, y)).lightness() - background));
        EXPECT_GT(strongest, 120) << "title contrast";
        // Both clips were created with an empty title, so the model supplies a word that depends
        // on the type of data they hold.
        EXPECT_EQ(list().model()->data(list().model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Image"));
        EXPECT_EQ(list().model()->data(list().model()->index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("Clip"));
        // The next palette starts from a hidden window and a closed drawer, just as the first did.
        window->hide();
        controller().drawer().parentHidden();
    }
    QApplication::setPalette(original);
}
