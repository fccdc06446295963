#include "InputDesktop.h"
#include "OrluneProcess.h"

#include "browsers/BrowserToolsMenu.h"
#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"

#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr int rowHeight = 12 + 7;

std::shared_ptr<ClipboardItem> textClip(char const* text)
{
    return ClipboardItem::create({{PasteboardType::string, QByteArray(text)}}, QString::fromLatin1(text), std::nullopt);
}

// Orlune with glibc's allocator filling every block freed with one byte, and no cache per
// thread keeping freed blocks as they were: an object used after it was destroyed reads that
// byte for its pointers, and the program crashes where a sanitizer would report the use.
struct ScrambledOrlune : OrluneProcess {
    ScrambledOrlune()
        : OrluneProcess(QStringLiteral(ORLUNE_APP_PATH), freedMemoryScrambled())
    {
    }
    static QProcessEnvironment freedMemoryScrambled()
    {
        QProcessEnvironment changes;
        changes.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
        auto tunables = qEnvironmentVariable("GLIBC_TUNABLES");
        changes.insert(QStringLiteral("GLIBC_TUNABLES"),
            (tunables.isEmpty() ? QString() : tunables + u':') + QStringLiteral("glibc.malloc.tcache_count=0"));
        return changes;
    }
};

// Orlune's windows on a private desktop where no other application has a window: what the
// paste's step aside takes away, and what a hotkey does to a browser while its alert is up.
struct WindowLifetimeE2E : OrluneDesktopTest {
    struct Browser {
        char const* name;
        QString title;
        char const* showKey;
        char const* toggleKey;
    };
    static Browser history() { return {"history", QStringLiteral("^Clip History$"), "super+shift+h", "ctrl+alt+super+v"}; }
    static Browser archive() { return {"archive", QStringLiteral("^Clip Archive$"), "super+shift+a", "ctrl+alt+super+c"}; }

    void SetUp() override
    {
        OrluneDesktopTest::SetUp();
        if (IsSkipped())
            return;
        write(storeFile(QStringLiteral("ClipHistory.json")), ClipboardStore::encodeHistory({textClip("alpha"), textClip("beta")}));
        auto home = ClipSet::create(QStringLiteral("Home"), {textClip("home text")});
        write(archiveFile(), ClipboardStore::encodeClipSet(*home));
        ASSERT_TRUE(InputDesktop::writeSettings({{QStringLiteral("ClipPaletteOnHotKey"), true},
            {QStringLiteral("LastClipSet"), QStringLiteral("Home")}}));
        // With a tray no notice of its absence stands among the windows; one test needs it.
        hasTray = desktop->startTray() != nullptr;
    }
    bool hasTray = false;
    QString archiveFile() const { return storeFile(QStringLiteral("ClipSets/home.json")); }

    void key(char const* keys) { desktop->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QLatin1String(keys)}); }
    QStringList shown(QString const& title) { return desktop->visibleWindows(QStringLiteral("--name"), title); }
    // xdotool may miss a window while another one comes or goes during its search: a window
    // counts as shown once it is found, and as gone once two searches in a row find none.
    // Both trigger icons on the screen.
    bool bothIconsShown()
    {
        return XServerFixture::waitUntil([&] { return shown(QStringLiteral("^[HA]$")).size() == 2; }, 10s);
    }
    // The one window of that title, shown; none within the deadline.
    std::optional<QString> untilShown(QString const& title) { return desktop->untilOneVisibleWindow(QStringLiteral("--name"), title); }
    bool untilGone(QString const& title)
    {
        return XServerFixture::waitUntil([&] { return shown(title).isEmpty() && shown(title).isEmpty(); }, 10s);
    }
    // A click at a point of the window, in its own coordinates.
    void clickIn(QString const& window, QPoint at)
    {
        desktop->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    QPoint row(int index) { return {120, 1 + index * rowHeight + rowHeight / 2}; }
    // The drawer (Orlune's window of the drawer's width), once it has slid out.
    std::optional<QString> openedDrawer()
    {
        std::optional<QString> found;
        QRect last;
        XServerFixture::waitUntil([&] {
            for (auto const& id : desktop->visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune$"))) {
                auto g = desktop->windowGeometry(id);
                if (g.width() != 250)
                    continue;
                // Settled: the same place twice in a row.
                if (g == last)
                    found = id;
                last = g;
            }
            return found.has_value();
        }, 10s);
        return found;
    }
    // The browser shown, its first row clicked: its drawer.
    std::optional<QString> drawerOf(Browser const& browser)
    {
        key(browser.showKey);
        auto window = untilShown(browser.title);
        if (!window)
            return std::nullopt;
        clickIn(*window, row(0));
        return openedDrawer();
    }
    // The browser's toggle, pressed while the alert is up, hides the browser at once; once the
    // alert is answered (its default button), the toggle shows a new browser.
    void toggleAwayAndBack(Browser const& browser, QString const& alert, OrluneProcess& orlune, QString const& picture)
    {
        key(browser.toggleKey);
        EXPECT_TRUE(untilGone(browser.title)) << "the toggle hides the browser at once";
        desktop->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
        key("Return");
        ASSERT_TRUE(untilGone(QStringLiteral("^Orlune$")));
        key(browser.toggleKey);
        ASSERT_TRUE(untilShown(browser.title)) << "a new browser after the alert\n" << orlune.output().toStdString();
        screenshot(picture);
        expectNoFault(orlune);
    }
    void screenshot(QString const& name) { EXPECT_TRUE(desktop->screenshot(name)) << name.toStdString(); }
    // Still answering, and never reported a fault of its memory.
    static void expectNoFault(OrluneProcess& orlune)
    {
        EXPECT_EQ(orlune.process().state(), QProcess::Running);
        EXPECT_FALSE(orlune.output().contains("ERROR: AddressSanitizer")) << orlune.output().toStdString();
        EXPECT_FALSE(orlune.output().contains("runtime error:")) << orlune.output().toStdString();
    }
    static void quit(OrluneProcess& orlune)
    {
        orlune.process().terminate();
        EXPECT_TRUE(orlune.waitUntilFinished());
        EXPECT_EQ(orlune.process().exitCode(), 0) << orlune.output().toStdString();
    }
    // Tools ▸ UPPERCASE of the history browser's toolbar, with the keyboard: "C" takes the
    // focus, three tabs on is the tools menu.
    void uppercaseFromTheToolbar(QString const& window)
    {
        auto frame = desktop->windowGeometry(window);
        clickIn(window, {8, frame.height() - 17});
        QStringList keys {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("Tab"),
            QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")};
        bool reached = false;
        for (auto const& section : BrowserToolsMenu::sections())
            for (auto const& entry : section)
                if (!reached) {
                    keys << QStringLiteral("Down");
                    reached = entry.tool == BrowserToolsMenu::Item::uppercase;
                }
        desktop->xdotool(keys << QStringLiteral("Return"));
    }
};

}

// With a tray and no other application window, a paste has no application to go back to:
// Orlune steps aside. Its windows come back with the next hotkey, and the trigger icons, the
// way back without a Dock, never leave the screen.
TEST_F(WindowLifetimeE2E, AfterAPasteWithNowhereToGoBackTheBrowserReturnsAndTheIconsStay)
{
    if (!hasTray)
        GTEST_SKIP() << "trayer missing";
    ScrambledOrlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    ASSERT_TRUE(bothIconsShown()) << "both trigger icons";
    auto title = history().title;

    struct Road {
        char const* name;
        std::function<void(QString const& window)> paste;
    };
    Road const roads[] = {
        {"ctrl-1", [&](QString const&) { key("ctrl+1"); }},
        {"tools-uppercase",
            [&](QString const& window) {
                clickIn(window, row(0));
                uppercaseFromTheToolbar(window);
            }},
    };
    key(history().toggleKey);
    auto window = untilShown(title);
    ASSERT_TRUE(window) << "the history browser opens";
    // Each road ends with the browser shown again, as the next one begins.
    for (auto const& road : roads) {
        SCOPED_TRACE(road.name);
        road.paste(*window);
        ASSERT_TRUE(untilGone(title)) << "Orlune steps aside";
        EXPECT_TRUE(bothIconsShown()) << "the icons stay through the step aside";
        screenshot(QStringLiteral("window-lifetime-stepped-aside-%1").arg(QLatin1String(road.name)));

        key(history().toggleKey);
        auto back = untilShown(title);
        ASSERT_TRUE(back) << "the hotkey brings the browser back";
        EXPECT_EQ(*back, *window) << "the same window, shown again";
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->activeWindow() == back->toULong(); }, 5s)) << "in front";
        EXPECT_TRUE(bothIconsShown());
        screenshot(QStringLiteral("window-lifetime-back-%1").arg(QLatin1String(road.name)));
    }
    expectNoFault(orlune);
    quit(orlune);
}

// A file stands where the editor's folder goes: a click on a drawer's card opens the
// "could not be created" alert from the card's own handler. The browser's toggle, pressed
// while the alert is up, hides the browser at once; it is destroyed only once the alert's
// loop has ended, and the toggle shows a new one afterwards.
TEST_F(WindowLifetimeE2E, ABrowserToggledAwayWhileItsCardsAlertIsUpOutlivesTheAlert)
{
    write(desktop->x->runtimeDir() + QStringLiteral("/orlune-clips"), "not a folder");
    ASSERT_TRUE(InputDesktop::writeSettings({{QStringLiteral("OpenInPreview"), true}}));
    ScrambledOrlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    for (auto const& browser : {history(), archive()}) {
        SCOPED_TRACE(browser.name);
        auto drawer = drawerOf(browser);
        ASSERT_TRUE(drawer) << "no drawer\n" << orlune.output().toStdString();
        // The middle of the drawer is the card's text.
        auto size = desktop->windowGeometry(*drawer).size();
        clickIn(*drawer, {size.width() / 2, size.height() / 2});
        auto alert = untilShown(QStringLiteral("^Orlune$"));
        ASSERT_TRUE(alert) << "no alert";
        screenshot(QStringLiteral("window-lifetime-card-alert-%1").arg(QLatin1String(browser.name)));
        toggleAwayAndBack(browser, *alert, orlune, QStringLiteral("window-lifetime-card-after-%1").arg(QLatin1String(browser.name)));
    }
    quit(orlune);
}

// Another program edits the archive's file; the rename sheet's commit then fails and opens
// its alert from the sheet's own handler. The archive browser's toggle, pressed while the
// alert is up, takes the browser away without freeing the sheet under that handler.
TEST_F(WindowLifetimeE2E, AnArchiveBrowserToggledAwayWhileTheRenameAlertIsUpOutlivesTheAlert)
{
    ScrambledOrlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto drawer = drawerOf(archive());
    ASSERT_TRUE(drawer) << "no drawer\n" << orlune.output().toStdString();

    // A copy is saved first: the store's first write proves the folder as it found it, so the
    // edit below is found by the rename alone.
    ASSERT_TRUE(desktop->x->offerWithXclip("a copy", QStringLiteral("UTF8_STRING")));
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        QFile saved(storeFile(QStringLiteral("ClipHistory.json")));
        return saved.open(QIODevice::ReadOnly) && saved.readAll().contains("a copy");
    }, 10s));
    QFile file(archiveFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto theirs = file.readAll().replace("\"clips\"", "\"clips\" ");
    file.close();
    write(archiveFile(), theirs);

    // The archive list's pencil, third of the buttons under it.
    auto size = desktop->windowGeometry(*drawer).size();
    clickIn(*drawer, {39 + 2 * 32, size.height() - 39});
    auto sheet = untilShown(QStringLiteral("^Rename the archive$"));
    ASSERT_TRUE(sheet) << "no rename sheet";
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return desktop->activeWindow() == sheet->toULong(); }, 5s));
    key("ctrl+a");
    desktop->xdotool({QStringLiteral("type"), QStringLiteral("Renamed")});
    key("Return");
    auto alert = untilShown(QStringLiteral("^Orlune$"));
    ASSERT_TRUE(alert) << "no alert\n" << orlune.output().toStdString();
    screenshot(QStringLiteral("window-lifetime-rename-alert"));
    toggleAwayAndBack(archive(), *alert, orlune, QStringLiteral("window-lifetime-rename-after"));
    EXPECT_TRUE(untilGone(QStringLiteral("^Rename the archive$"))) << "the sheet went with its browser";
    QFile after(archiveFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), theirs) << "the other program's edit is left as it is";
    quit(orlune);
}

// The search window's row watches its browser view while Qt takes that view down at quit:
// Orlune, opened with it, quits cleanly (under UndefinedBehaviorSanitizer, with no finding).
// A call on a view being taken down frees nothing, so only that sanitizer sees it here; the
// order that keeps it away is proven headless in every build (SearchWindowClosing).
TEST_F(WindowLifetimeE2E, QuittingAfterTheSearchWindowWasOpenedEndsCleanly)
{
    ScrambledOrlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    key(history().showKey);
    auto window = untilShown(history().title);
    ASSERT_TRUE(window) << orlune.output().toStdString();
    // The toolbar's Search, beside its "C".
    clickIn(*window, {59, desktop->windowGeometry(*window).height() - 17});
    ASSERT_TRUE(untilShown(QStringLiteral("^Search Clips$"))) << "no search window";
    screenshot(QStringLiteral("window-lifetime-search"));
    expectNoFault(orlune);
    quit(orlune);
    EXPECT_FALSE(orlune.output().contains("runtime error:")) << orlune.output().toStdString();
}
