/*
 * Runs the browser toolbars' commands against an opened store, first directly and then through the
 * widgets' menu actions. A command changes the store's history; the tests read the result back
 * from memory and, where saving matters, from ClipHistory.json. In the widget tests the Prefs
 * commands end in recording hooks, while the tools work through a PasteEngine on an in-memory
 * desktop. The last test also saves pictures of the toolbars and their menus in both palettes.
 */
#include "StoreTestFixture.h"

#include "app/PasteEngine.h"
#include "browsers/BrowserQuickPrefsMenu.h"
#include "browsers/HistoryToolbarCommands.h"
#include "browsers/ui/ArchiveBrowserToolbar.h"
#include "browsers/ui/HistoryBrowserToolbar.h"
#include "platform/StringCatalog.h"
#include "support/DarkPalette.h"
#include "support/InMemoryDesktop.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Command = HistoryToolbarCommands::Command;
using Prefs = BrowserPrefsMenu::Command;
// What a tool must post to paste its result. The menu test compares the whole list of posted
// keystrokes with it, so a second one would fail.
RecordingKeyEvents::Keystroke const commandV {9, 0x100000};

// A larger minute means a newer clip, so sorting by date has one right answer, and the fixed UTC
// day keeps it the same on each run.
std::shared_ptr<ClipboardItem> clipAt(QString const& text, int minute, bool locked = false)
{
    auto c = ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
    c->createdAt = QDateTime(QDate(2026, 3, 7), QTime(9, minute), QTimeZone::utc());
    c->isLocked = locked;
    return c;
}

QString text(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }

// The menu's items as the user sees them: titles, with "-" for a separator.
QStringList outline(QMenu const& menu)
{
    QStringList items;
    for (auto* action : menu.actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return items;
}

QAction* actionTitled(QMenu const& menu, QString const& title)
{
    for (auto* action : menu.actions())
        if (action->text() == title)
            return action;
    // Records the failure without a fatal assertion, which can't be used in a function that
    // returns a value.
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
}

// An opened store with saving on, whose history is c (newest), a, b (oldest).
class HistoryToolbarTest : public StoreTest {
protected:
    HistoryToolbarTest()
    {
        open();
        store->onPasteString = [this](QString const& t) { pasted << t; };
        // The orders under test all differ on these clips: c, a, b by date, b, a, c reversed and
        // a, b, c by name. The save that follows makes the file start out equal to the history.
        store->history = ClipboardStore::Clips {clipAt("c", 3), clipAt("a", 2, true), clipAt("b", 1)};
        store->saveHistory();
    }
    QStringList savedHistory() const { return titles(ClipboardStore::readHistory(saved("ClipHistory.json"))); }

    HistoryToolbarCommands commands {*store};
    QStringList pasted;
};

// The toolbars as widgets, with the Prefs commands recorded and the tools working on an
// in-memory desktop.
class ToolbarWidgetsTest : public HistoryToolbarTest {
protected:
    // Makes a fresh set for each toolbar, since the set holds a unique_ptr and can't be copied.
    // The lambdas keep this fixture's address and the tools menu is built on its store and engine,
    // so a toolbar must not outlive the test. Without quickPrefs the Prefs menu gets no submenu of
    // toggles.
    BrowserToolbar::Hooks hooks(PreferencesManager* quickPrefs = nullptr)
    {
        BrowserToolbar::Hooks h;
        h.clearDrawer = [this] { ran << QStringLiteral("clear"); };
        h.showSearch = [this] { ran << QStringLiteral("search"); };
        h.runPrefs = [this](Prefs c) { prefsRun.push_back(c); };
        h.tools = std::make_unique<BrowserToolsMenu>(*store, engine);
        h.quickPrefs = quickPrefs;
        return h;
    }

    InMemoryDesktop desktop;
    // Declared after the desktop whose platform and prefs it is built on; in the other order it
    // would use them before they exist.
    PasteEngine engine {desktop.pasteEnginePlatform(), desktop.prefs, {4242, QStringLiteral("com.brimvale.orlune")}};
    QStringList ran;
    std::vector<Prefs> prefsRun;
};

}

// The flag picks the direction of the next run, and the run flips it: true gives oldest first and
// leaves false, false gives newest first and leaves true.
TEST_F(HistoryToolbarTest, ReverseTwiceGivesOldestFirstThenNewestFirstOnTheSharedFlag)
{
    commands.run(Command::reverseOrder);
    EXPECT_EQ(historyTitles(), (QStringList {"b", "a", "c"}));
    EXPECT_FALSE(store->isAscending);
    commands.run(Command::reverseOrder);
    EXPECT_EQ(historyTitles(), (QStringList {"c", "a", "b"}));
    EXPECT_TRUE(store->isAscending);

    // The tray menu reads the same flag, so a reverse there continues from here.
    store->isAscending = false;
    // The list already reads c, a, b and stays so, because the command orders by date as the flag
    // says. Merely turning the list round would give b, a, c.
    commands.run(Command::reverseOrder);
    EXPECT_EQ(historyTitles(), (QStringList {"c", "a", "b"}));
}

TEST_F(HistoryToolbarTest, DeleteAllTakesLockedClipsAndSavesTheEmptyHistory)
{
    // Archiving first puts the same clips in two places. The count of 3 is confirmed before the
    // deletion, or the later check on the archive would prove nothing.
    store->archiveHistory();
    auto archive = store->activeClipSet();
    ASSERT_EQ(archive->clips().size(), 3u);

    commands.run(Command::deleteAll);
    EXPECT_TRUE(store->history().empty());
    EXPECT_TRUE(savedHistory().isEmpty()) << "saved at once";
    EXPECT_EQ(archive->clips().size(), 3u) << "archives keep the clips they share";
    EXPECT_TRUE(alerts.shown().empty()) << "nothing asked";
}

TEST_F(HistoryToolbarTest, SortingSavesNothingUntilTheQuitSaveWritesTheOrder)
{
    struct Case {
        Command command;
        QStringList order;
    };
    Case const cases[] = {{Command::sortByName, {"a", "b", "c"}}, {Command::sortByDate, {"c", "a", "b"}}};
    for (auto const& c : cases) {
        // Starts as b, c, a, which is neither expected order, so each sort has to move something,
        // and this also undoes the case before. With minutes 1, 3 and 2 the date sort gives c, a,
        // b.
        store->history = ClipboardStore::Clips {clipAt("b", 1), clipAt("c", 3), clipAt("a", 2)};
        store->saveHistory();
        commands.run(c.command);
        EXPECT_EQ(historyTitles(), c.order);
        EXPECT_EQ(savedHistory(), (QStringList {"b", "c", "a"})) << "the sort itself saves nothing";

        // What the quit does.
        store->saveHistory();
        store->finishSaving();
        EXPECT_EQ(savedHistory(), c.order);
    }
}

TEST_F(HistoryToolbarTest, PasteAllJoinsOldestFirstOrNewestFirstAndSkipsEmptyText)
{
    // The separator stands on a line of its own between two clips. The history runs newest first
    // as c, a, b, so pasteAll takes it from the back and pasteAllReversed from the front.
    defaults.setObject(QStringLiteral("|"), QStringLiteral("SeparatorString"));
    commands.run(Command::pasteAll);
    commands.run(Command::pasteAllReversed);
    EXPECT_EQ(pasted, (QStringList {"b\n|\na\n|\nc", "c\n|\na\n|\nb"}));

    pasted.clear();
    // One clip has only white space, the other an image and no string. Nothing is left to join, so
    // the paste callback isn't called at all, not even with a bare separator.
    store->history = ClipboardStore::Clips {clipAt("  \n ", 1), ClipboardItem::create({{PasteboardType::png, "png"}}, {}, std::nullopt)};
    commands.run(Command::pasteAll);
    EXPECT_TRUE(pasted.isEmpty());
}

TEST_F(ToolbarWidgetsTest, EveryMenuItemRunsItsCommand)
{
    HistoryBrowserToolbar toolbar(HistoryToolbarCommands(*store), hooks());
    EXPECT_EQ(outline(toolbar.sortMenu()),
        (QStringList {text("browser.history.sortByName"), text("browser.history.sortByDate"), text("browser.history.reverseOrder"), "-",
            text("browser.history.pasteAll"), text("browser.history.pasteAllReversed"), "-", text("browser.history.reload"), "-",
            text("browser.history.archiveAll"), "-", text("browser.history.deleteAll")}));
    // Found by its catalog title and triggered as a click would do it; the order then read from
    // the store shows that the title is tied to the right command.
    actionTitled(toolbar.sortMenu(), text("browser.history.sortByName"))->trigger();
    EXPECT_EQ(historyTitles(), (QStringList {"a", "b", "c"}));
    actionTitled(toolbar.sortMenu(), text("browser.history.deleteAll"))->trigger();
    EXPECT_TRUE(savedHistory().isEmpty());

    // The history's Prefs menu has a plain preferences item and no quick toggles.
    QStringList prefsTitles;
    // Quit is triggered here like the others: the runPrefs hook only records the command, and the
    // recorded order must match that of the menu.
    for (auto* action : toolbar.prefsMenu().actions()) {
        EXPECT_EQ(action->menu(), nullptr);
        if (!action->isSeparator()) {
            prefsTitles << action->text();
            action->trigger();
        }
    }
    EXPECT_EQ(prefsTitles, (QStringList {text("browser.prefs.about"), text("browser.prefs.manual"), text("browser.prefs.preferences"),
                               text("browser.prefs.checkUpdates"), text("browser.prefs.suggestions"), text("browser.prefs.quit")}));
    EXPECT_EQ(prefsRun, (std::vector {Prefs::about, Prefs::manual, Prefs::preferences, Prefs::checkUpdates, Prefs::suggestions, Prefs::quit}));
    EXPECT_EQ(outline(toolbar.prefsMenu()).count("-"), 3);

    // Tools: 23 items in five sections; UPPERCASE works on the selection.
    ASSERT_TRUE(toolbar.toolsMenu());
    auto tools = outline(*toolbar.toolsMenu());
    EXPECT_EQ(tools.size() - tools.count("-"), 23);
    EXPECT_EQ(tools.count("-"), 4);
    desktop.workspace.launch(QStringLiteral("org.gnome.Zenity"), 10);
    // The tool takes its text from the selection. Advancing the scheduler lets its delayed steps
    // run before the pasteboard and the posted keys are read.
    desktop.selection.simulateCopy({{PasteboardType::string, "loud"}});
    actionTitled(*toolbar.toolsMenu(), text("tools.uppercase"))->trigger();
    desktop.scheduler.advance(2.0);
    EXPECT_EQ(desktop.general.dataForType(PasteboardType::string), "LOUD");
    EXPECT_EQ(desktop.keyEvents.posted, std::vector {commandV});
}

TEST_F(ToolbarWidgetsTest, QuickTogglesFollowTheSettingsBothWays)
{
    ArchiveBrowserToolbar toolbar(ArchiveToolbarCommands(*store, {}), hooks(prefs.get()));
    QMenu* submenu = nullptr;
    // The toggles sit in a submenu, found as the action that carries a menu; it is there because
    // hooks was given the preferences.
    for (auto* action : toolbar.prefsMenu().actions())
        if (action->menu())
            submenu = action->menu();
    ASSERT_TRUE(submenu);
    auto items = submenu->actions();
    ASSERT_EQ(items.size(), 6) << "the preferences item, then the five toggles without a separator";
    items[0]->trigger();
    EXPECT_EQ(prefsRun, std::vector {Prefs::preferences});

    struct Case {
        char const* key;
        char const* defaultsKey;
        bool initially;
    };
    Case const cases[] = {{"quickPrefs.pastePlain", "AlwaysPasteRaw", false}, {"quickPrefs.clickClip", "ClickClipEnabled", false},
        {"quickPrefs.storeDragDrop", "StoreDragAndDrop", false}, {"quickPrefs.openOnMouse", "BrowserOpenOnMouse", false},
        {"quickPrefs.flipGenie", "FlipAnimation", true}};
    // Case i belongs to toggles()[i] and to menu item i + 1, since item 0 is the preferences item;
    // for i = 4 that is items[5], the last of six. A toggle added or moved needs the same place in
    // all three lists.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.key);
        auto* item = items[int(i) + 1];
        // A reference to the live setting, reached through the pointer to member in the toggle
        // table, so the checks below see later changes without fetching it again.
        auto& setting = prefs.get()->*BrowserQuickPrefsMenu::toggles()[i].setting;
        EXPECT_EQ(item->text(), text(c.key));
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), c.initially);

        // One click must reach both the setting and the stored defaults. The second click undoes
        // the first, so the check of the other direction starts from the initial value.
        item->trigger();
        EXPECT_EQ(setting.get(), !c.initially);
        EXPECT_EQ(defaults.boolForKey(QString::fromLatin1(c.defaultsKey)), !c.initially);
        item->trigger();
        EXPECT_EQ(setting.get(), c.initially) << "twice gives the former value";
        EXPECT_EQ(defaults.boolForKey(QString::fromLatin1(c.defaultsKey)), c.initially);

        // Changed elsewhere (the preferences window), the check mark follows.
        setting = !c.initially;
        EXPECT_EQ(item->isChecked(), !c.initially);
        setting = c.initially;
        EXPECT_EQ(item->isChecked(), c.initially);
    }
}

TEST_F(ToolbarWidgetsTest, LooksRightWithEachMenuOpenInALightAndADarkPalette)
{
    auto original = QApplication::palette();
    // The palette belongs to the whole application, so the toolbars are built anew after each
    // change and the original palette is put back after the loop.
    for (auto [name, palette] : {std::pair {"light", original}, std::pair {"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        HistoryBrowserToolbar history(HistoryToolbarCommands(*store), hooks());
        ArchiveBrowserToolbar archive(ArchiveToolbarCommands(*store, {}), hooks(prefs.get()));
        for (auto* bar : {static_cast<QWidget*>(&history), static_cast<QWidget*>(&archive)}) {
            bar->resize(300, bar->sizeHint().height());
            bar->show();
        }
        // Handles the events that showing the bars has queued, so they are laid out before they
        // are grabbed.
        QApplication::processEvents();
        QMenu* archivePreferences = nullptr;
        for (auto* action : archive.prefsMenu().actions())
            if (action->menu())
                archivePreferences = action->menu();
        ASSERT_TRUE(archivePreferences);
        std::vector<QImage> pictures {history.grab().toImage(), archive.grab().toImage()};
        for (auto* menu : {&history.sortMenu(), history.toolsMenu(), &history.prefsMenu(), &archive.sortMenu(), &archive.prefsMenu(),
                 archivePreferences}) {
            // popup returns at once, where exec would wait for a choice. Hiding each menu after
            // its grab clears the way for the next.
            menu->popup(QPoint(0, 0));
            QApplication::processEvents();
            pictures.push_back(menu->grab().toImage());
            menu->hide();
        }
        // Each picture adds its own width and 10 pixels. Two of 300 give 20 + 310 + 310 = 640:
        // drawn at x = 10 and x = 320 they end at 620, which leaves 20 on the right, and 10 above
        // and below the tallest.
        int width = 20, height = 0;
        for (auto const& picture : pictures) {
            width += picture.width() + 10;
            height = std::max(height, picture.height());
        }
        QImage all(width, height + 20, QImage::Format_RGB32);
        all.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&all);
        int x = 10;
        for (auto const& picture : pictures) {
            painter.drawImage(QPoint(x, 10), picture);
            x += picture.width() + 10;
        }
        // Painting has to be finished before the image is saved below.
        painter.end();
        // The toolbar is drawn in the palette's window colour.
        EXPECT_EQ(pictures[0].pixelColor(pictures[0].width() - 2, 2), palette.color(QPalette::Window));
        // Saving an image doesn't create folders, so the path has to exist first. The test itself
        // checks one pixel and that the save worked; the rest of the look is left to whoever opens
        // the picture.
        QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(all.save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/browser-toolbars-%1-offscreen.png").arg(QLatin1String(name))));
    }
    QApplication::setPalette(original);
}
