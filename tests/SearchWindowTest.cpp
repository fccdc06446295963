// The search window's widgets on the offscreen platform: Return searches, a click opens
// the drawer, and each state is saved as a picture to look at.
#include "StoreTestFixture.h"
#include "support/InMemoryEventMonitors.h"
#include "support/InMemoryPasteboard.h"
#include "support/ManualScheduler.h"
#include "support/RecordingKeyEvents.h"
#include "support/DarkPalette.h"
#include "support/RecordingSounds.h"

#include "browsers/ui/BrowserView.h"
#include "browsers/ui/BrowserWindowWidget.h"
#include "browsers/ui/DrawerPanelWidget.h"
#include "browsers/ui/HistoryClipList.h"
#include "browsers/ui/SearchDrawerContent.h"
#include "browsers/ui/SearchPlaceholderRows.h"
#include "browsers/ui/SearchResultsBrowserView.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The contrast ratio of two colours by their relative luminance (1 to 21).
double contrast(QColor const& a, QColor const& b)
{
    // Takes the sRGB curve off each channel before weighing them, because the ratio is defined on
    // linear light. The three weights add up to 1, so white gives 1 and black gives 0.
    auto luminance = [](QColor const& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    double la = luminance(a), lb = luminance(b);
    // Taking the larger value as numerator makes the order of the arguments irrelevant. The 0.05
    // keeps the divisor above zero: black against white gives 1.05 / 0.05 = 21, and two equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far the strongest pixel of an empty field's placeholder stands out from its base.
double placeholderContrast(QLineEdit& field)
{
    // Renders the field as it would be painted, so the result reflects the style and palette in
    // use and not just the colours asked for.
    QImage image = field.grab().toImage();
    QColor base = field.palette().color(QPalette::Base);
    // 1 is the lowest ratio possible, so a field with no visible placeholder returns 1 and fails
    // the caller's limit of 3.
    double best = 1;
    // Inside the frame and right of the text cursor, across the middle of the text line.
    for (int y = image.height() / 2 - 3; y <= image.height() / 2 + 3; ++y)
        for (int x = 8; x < image.width() / 2; ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), base));
    return best;
}

// The parameter chooses the dark palette. SetUp must not read it, because SearchWindowClosing runs
// the same fixture through TEST_F, where no parameter exists.
class SearchWindowTest : public StoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Two titles hold "apple", with one that does not between them, so a search has to skip a
        // clip and still keep the order.
        store->history = ClipboardStore::Clips {clip("apple pie"), clip("plum jam"), clip("apple tart")};
        BrowserWindowWidget::Hooks hooks;
        hooks.makeDrawerContent = SearchDrawerContent::factory({*store, scheduler, &pasteboard, {}});
        window = std::make_unique<BrowserWindowWidget>(*store, BrowserMode::search,
            BrowserController::Platform {scheduler, sounds, monitors, keys}, *prefs, defaults, std::move(hooks));
        // Nothing here deletes this object. It goes with the window, as the closing test checks,
        // so the pointer dangles once the window is reset.
        search = new SearchResultsBrowserView(window->view());
        window->show();
        QApplication::processEvents();
        window->controller().windowResolved();
    }
    // Ends the window before the fixture's members go. The closing test has already reset it, and
    // resetting an empty pointer does nothing.
    void TearDown() override { window.reset(); }
    void type(QString const& text)
    {
        // Each character goes as a press with key code 0 and the character as its text, which is
        // what a line edit inserts.
        for (auto c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&search->field(), &press);
        }
    }
    void pressReturn()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&search->field(), &press);
    }
    void save(QImage const& image, QString const& name)
    {
        // Saving an image does not create folders, so the folder is made first. With an empty
        // suffix the name is "search-empty-offscreen.png", and the dark run gives
        // "search-empty-dark-offscreen.png".
        QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(image.save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/search-%1%2-offscreen.png").arg(name, suffix)));
    }
    QString suffix;

    // These stand before the window so that, with members destroyed in reverse order, they outlive
    // it even if TearDown did not run.
    ManualScheduler scheduler;
    RecordingSounds sounds;
    InMemoryEventMonitors monitors;
    RecordingKeyEvents keys;
    InMemoryPasteboard pasteboard;
    std::unique_ptr<BrowserWindowWidget> window;
    SearchResultsBrowserView* search = nullptr;
};

TEST_P(SearchWindowTest, ReturnSearchesAndSelectsTheFirstResultAndAClickOpensItsDrawer)
{
    auto const light = QApplication::palette();
    if (GetParam()) {
        QApplication::setPalette(darkPalette());
        suffix = QStringLiteral("-dark");
        QApplication::processEvents();
    }
    // The palette belongs to the whole application. A destructor puts it back even when an ASSERT
    // leaves the test early, so a dark run cannot colour the tests after it.
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore {light};
    EXPECT_TRUE(search->placeholders().isVisible());
    EXPECT_EQ(search->placeholders().rowCount(), search->model().placeholderRowCount());
    EXPECT_GE(search->placeholders().rowCount(), 1);
    save(window->grab().toImage(), QStringLiteral("empty"));
    // Stops here if there is text, since the measurement below would then read typed letters
    // instead of the placeholder.
    ASSERT_TRUE(search->field().text().isEmpty());
    EXPECT_GE(placeholderContrast(search->field()), 3.0) << "the placeholder reads against the field";

    type(QStringLiteral("APPLE"));
    // Runs whatever the typing may have scheduled. Without this, the empty result below would also
    // pass for a search that was merely waiting.
    scheduler.runPending();
    EXPECT_TRUE(store->searchResults().empty()) << "typing alone searches nothing";
    pressReturn();
    scheduler.runPending();
    QApplication::processEvents();
    // The upper-case query finds lower-case titles. This must be an ASSERT because the lines below
    // index results 0 and 1.
    ASSERT_EQ(titles(store->searchResults()), (QStringList {"apple pie", "apple tart"}));
    auto& controller = window->controller();
    EXPECT_EQ(controller.selectedID, store->searchResults()[0]->id());
    EXPECT_FALSE(controller.drawer().isVisible());
    EXPECT_FALSE(search->placeholders().isVisible());
    save(window->grab().toImage(), QStringLiteral("results"));

    auto& list = window->view().list();
    // Row 1 is "apple tart". Return selected row 0, so the click has to move the selection to
    // pass.
    QPoint at = list.visualRect(list.model()->index(1, 0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &press);
    // The release reports no button as held, since the left one has just gone up.
    QMouseEvent release(QEvent::MouseButtonRelease, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &release);
    scheduler.runPending();
    QApplication::processEvents();
    EXPECT_EQ(controller.selectedID, store->searchResults()[1]->id());
    ASSERT_TRUE(controller.drawer().isVisible());
    // A second show places the drawer at once instead of sliding it.
    controller.drawer().show(store->searchResults()[1]);
    scheduler.runPending();
    QApplication::processEvents();
    ASSERT_TRUE(window->drawerPanel());
    ASSERT_EQ(window->drawerPanel()->findChildren<QWidget*>(QStringLiteral("SearchDrawerContent")).size(), 1)
        << "the content replaced is gone";
    auto* content = window->drawerPanel()->findChild<SearchDrawerContent*>();
    EXPECT_EQ(content->model().clip(), store->searchResults()[1]);
    EXPECT_EQ(content->typesMenu().actions().size(), 1);
    save(window->drawerPanel()->grab().toImage(), QStringLiteral("drawer"));
}

// The search row watches the browser view and the list's viewport: when the window goes, the
// row goes first, while everything it watches is still whole.
using SearchWindowClosing = SearchWindowTest;
TEST_F(SearchWindowClosing, TheSearchRowGoesBeforeTheListItWatches)
{
    // A QPointer turns null when its object is destroyed, so it can be asked later whether the
    // viewport still lives.
    QPointer<QWidget> viewport(window->view().list().viewport());
    bool viewportWhenTheRowWent = false;
    // The lambda holds locals by reference. That works because the signal fires inside the reset
    // below, while they are still in scope.
    QObject::connect(search, &QObject::destroyed, [&] { viewportWhenTheRowWent = !viewport.isNull(); });
    window->resize(300, 500);
    QApplication::processEvents();
    window.reset();
    EXPECT_TRUE(viewportWhenTheRowWent);
    EXPECT_TRUE(viewport.isNull());
}

// Bool() yields false and true, giving one light and one dark run.
INSTANTIATE_TEST_SUITE_P(LightAndDark, SearchWindowTest, ::testing::Bool());

}
