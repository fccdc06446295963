/*
 * Checks the no-tray notice as plain decisions and text, then builds the about window, the no-tray
 * window and a long tray menu and measures the real widgets. The notice tests feed in tray
 * availability or a mode and compare what comes back. The widget tests need a layout before they
 * measure, so each one grabs or pops up its widget first. Pictures go to the build folder on the
 * way; the tests assert that they were saved, not how they look.
 */
#include "app/AboutContent.h"
#include "app/NoTrayNotice.h"
#include "app/ui/AboutWindow.h"
#include "app/ui/NoTrayWindow.h"
#include "app/ui/StatusBarMenu.h"
#include "platform/MainBundle.h"
#include "platform/StringCatalog.h"

#include "support/DarkPalette.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>

#include <set>

namespace {

using Step = NoTrayNotice::Step;

// The titles differ only in their index, 0 to count - 1, so the length of the menu depends on the
// count alone. A count of 0 gives a menu without items.
StatusMenu menuOfClips(int count)
{
    StatusMenu menu;
    for (int i = 0; i < count; ++i) {
        StatusMenuItem item;
        item.title = QStringLiteral("A clip of the history, number %1").arg(i);
        item.action = StatusMenuAction::pasteHistoryClip;
        menu.items.push_back(item);
    }
    return menu;
}

// Each window as it reads in a light and in a dark palette, for a person to look at.
void saveInBothPalettes(QWidget& widget, QString const& name)
{
    auto folder = QStringLiteral(ORLUNE_BINARY_DIR "/screenshots");
    // Succeeds when the folder is already there, so the tests can run in any order. If it could
    // not be made, the save below fails the test.
    QDir().mkpath(folder);
    // The first picture uses whatever palette the widget came with. It is put back at the end, so
    // checks that follow see the widget unchanged.
    auto light = widget.palette();
    EXPECT_TRUE(widget.grab().save(folder + QStringLiteral("/%1-light.png").arg(name)));
    widget.setPalette(darkPalette());
    EXPECT_TRUE(widget.grab().save(folder + QStringLiteral("/%1-dark.png").arg(name)));
    widget.setPalette(light);
}

}

TEST(NoTrayNotice, ShowsOnceWithoutATrayAndClosesWhenOneAppears)
{
    struct Case {
        char const* name;
        std::vector<bool> availability;
        std::vector<Step> steps;
    };
    // One step is expected for each report. In the third case the first false shows the notice and
    // the true closes it; the next false gives none because it was already said, which leaves the
    // last true nothing to close.
    Case const cases[] = {
        {"a tray from the start: nothing", {true, true}, {Step::none, Step::none}},
        {"no tray, then one", {false, false, true, true}, {Step::show, Step::none, Step::close, Step::none}},
        {"the tray goes away again: said only once", {false, true, false, true}, {Step::show, Step::close, Step::none, Step::none}},
        {"a tray that leaves later is not announced", {true, false}, {Step::none, Step::show}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer depends on earlier reports, so each case needs a notice of its own.
        NoTrayNotice notice;
        std::vector<Step> steps;
        for (bool available : c.availability)
            steps.push_back(notice.trayAvailability(available));
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(NoTrayNotice, ListsTheGestureOfTheOpenModeAndPrintsEveryPart)
{
    struct Case {
        std::int64_t mode;
        char const* gestureKey;
    } const cases[] = {{0, "noTray.keys.holdCommandV"}, {1, "noTray.keys.repeatedV"}, {2, nullptr}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        auto content = NoTrayNotice::content(c.mode);
        std::set<QString> keys;
        for (auto const& hotkey : content.hotkeys)
            keys.insert(hotkey.keys);
        EXPECT_TRUE(keys.contains(localizedString(QStringLiteral("noTray.keys.pasteClip"))));
        // The set counts distinct key texts: three in mode 2, which has no gesture, and a fourth
        // for the gesture in modes 0 and 1.
        EXPECT_EQ(keys.size(), c.gestureKey ? 4u : 3u);
        if (c.gestureKey) {
            EXPECT_TRUE(keys.contains(localizedString(QString::fromLatin1(c.gestureKey))));
        }

        auto printed = NoTrayNotice::consoleLines(content).join(u'\n');
        // Each part has to appear unbroken in the joined lines. An empty part would pass, since
        // every string contains the empty one.
        for (auto const& part : {content.heading, content.message, content.trayHint})
            EXPECT_TRUE(printed.contains(part)) << part.toStdString();
        for (auto const& hotkey : content.hotkeys)
            EXPECT_TRUE(printed.contains(hotkey.keys + QStringLiteral(": ") + hotkey.action));
    }
}

TEST(AboutWindow, ShowsTheIconNameAndVersionWhole)
{
    MainBundle bundle {QVariantMap {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Orlune")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.5.1")}}};
    auto content = AboutContent::forBundle(bundle);
    EXPECT_EQ(content.name, QStringLiteral("Orlune"));
    EXPECT_TRUE(content.version.contains(QStringLiteral("2.5.1"))) << content.version.toStdString();
    // A bundle without a display name falls back to the catalog's application name.
    EXPECT_EQ(AboutContent::forBundle(MainBundle {QVariantMap {}}).name, localizedString(QStringLiteral("common.appName")));

    AboutWindow window(content);
    window.ensurePolished();
    // The window is never shown, so this grab is what lays it out; without it the label widths
    // below would not be the final ones.
    window.grab();
    int lines = 0;
    for (auto* label : window.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->wordWrap())
            continue;
        // Nothing cut: the name and the version fit the width their labels were given.
        ++lines;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width() + 1) << label->text().toStdString();
    }
    // Keeps the loop from passing with nothing measured: exactly the name and the version are
    // single-line labels with text.
    EXPECT_EQ(lines, 2);

    saveInBothPalettes(window, QStringLiteral("about-box"));

    // Our own drawing: opaque in the middle, clear in the corner, at every pixel ratio.
    for (qreal ratio : {1.0, 2.0}) {
        auto icon = AboutWindow::iconPixmap(content.iconResource, AboutWindow::iconSide, ratio).toImage();
        // The side is in logical pixels and the image in device pixels, so at ratio 2 the image is
        // twice iconSide wide. The test stops here on a wrong size, before it reads pixels.
        ASSERT_EQ(icon.width(), qRound(AboutWindow::iconSide * ratio));
        EXPECT_EQ(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)), 255);
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    }
}

TEST(NoTrayWindow, FitsItsTextInASmallWindow)
{
    NoTrayWindow window(NoTrayNotice::content(1));
    // Also lays the window out, so it has to come before the sizes are read.
    saveInBothPalettes(window, QStringLiteral("no-tray-window"));
    auto screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(window.width(), 640);
    EXPECT_LE(window.height(), screen.height());
    for (auto* label : window.findChildren<QLabel*>()) {
        if (!label->wordWrap() && !label->text().isEmpty()) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width() + 1) << label->text().toStdString();
        }
    }
}

TEST(StatusBarMenu, ALongMenuScrollsInOneColumnWithinTheScreen)
{
    std::unique_ptr<QMenu> menu(StatusBarMenu::makeMenu(menuOfClips(120), [](StatusMenuItem const&) {}));
    // Unlike exec(), popup() returns at once, which leaves the menu open to be measured.
    menu->popup(QPoint(0, 0));
    auto screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(menu->height(), screen.height());
    // A menu that wrapped into a second column would give some actions another x, and the set
    // would hold more than one value.
    std::set<int> columns;
    for (auto* action : menu->actions())
        columns.insert(menu->actionGeometry(action).x());
    EXPECT_EQ(columns.size(), 1u) << "the items stand in one column";
    saveInBothPalettes(*menu, QStringLiteral("tray-menu-long"));
    menu->close();
}
