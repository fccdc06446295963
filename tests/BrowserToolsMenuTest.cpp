/*
 * Runs the browser's tools menu against an in-memory desktop, where a test sets the selected text,
 * chooses an item and moves the scheduler on until the copy, the tool and the paste have happened.
 * The outcome is read from the clipboard, the posted keystrokes and the opened addresses. Link
 * shortening goes over HTTP to a local server, so that test also has to run the Qt event loop.
 */
#include "StoreTestFixture.h"

#include "app/PasteEngine.h"
#include "browsers/BrowserToolsMenu.h"
#include "support/InMemoryDesktop.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedLocale.h"
#include "support/ScriptedSavePanel.h"
#include "tools/BahaiCalendar.h"
#include "tools/ClipTools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Item = BrowserToolsMenu::Item;
using Entries = std::vector<std::pair<QString, QByteArray>>;
RecordingKeyEvents::Keystroke const commandV {9, 0x100000};

// The tools menu of a browser opened over an application whose selection (PRIMARY) the
// test sets; the clipboard, keystrokes and desktop are in memory.
class BrowserToolsMenuTest : public StoreTest {
protected:
    BrowserToolsMenuTest()
    {
        engine.onPresentAccessibilityGuidance = [this] { ++guidanceShown; };
        desktop.workspace.launch(QStringLiteral("org.gnome.Zenity"), 10);
        // The origin function ignores which service is asked for and gives the local server, so
        // shortening requests go there.
        store->installClipTools(std::make_shared<ClipTools>(
            ClipTools::Platform {desktop.general, desktop.workspace, alerts, desktop.scheduler, savePanel, &engine},
            ClipTools::Options {[] { return QDateTime::currentDateTime(); }, [this](URLShortener::Service) { return server.origin(); },
                2000, runtime.path()}));
        // A known text, so that a test can tell an untouched clipboard from an overwritten one.
        desktop.general.simulateCopy({{PasteboardType::string, "on the clipboard before"}});
    }

    void select(QByteArray const& text) { desktop.selection.simulateCopy({{PasteboardType::string, text}}); }
    QString clipboardText() { return QString::fromUtf8(desktop.general.dataForType(PasteboardType::string).value_or("(none)")); }
    // Counts from the start of the test, so a test with several choices has to compare before and
    // after.
    std::size_t pastes() const { return std::ranges::count(desktop.keyEvents.posted, commandV); }
    // Runs the deferred steps and the network until the condition holds.
    bool settle(std::function<bool()> const& condition)
    {
        // The deadline is 10 seconds of real time, while each round moves the test clock by 0.5
        // and gives Qt up to 20 ms for the network. The condition is checked once more at the end,
        // in case the last round fulfilled it.
        QDeadlineTimer deadline(10'000);
        while (!deadline.hasExpired()) {
            desktop.scheduler.advance(0.5);
            if (condition())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return condition();
    }

    // The long date is expected in US English, so the locale is set before the other members are
    // built.
    ScopedLocale locale {"en_US"};
    InMemoryDesktop desktop;
    PasteEngine engine {desktop.pasteEnginePlatform(), desktop.prefs, {4242, QStringLiteral("com.brimvale.orlune")}};
    QDateTime clock = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3));
    BrowserToolsMenu menu {*store, engine, [this] { return clock; }};
    ScriptedSavePanel savePanel;
    QTemporaryDir runtime;
    // Read at each request, so a test can change the reply halfway; declared before the server,
    // whose handler uses it.
    std::optional<LocalHttpServer::Response> answer = LocalHttpServer::Response {200, "https://s.example/1", {}};
    LocalHttpServer server {[this](QByteArray const&) { return answer; }};
    int guidanceShown = 0;
};

}

TEST_F(BrowserToolsMenuTest, ItemsWorkOnTheSelectionAndPasteTheirResult)
{
    struct Case {
        Item item;
        QByteArray selection;
        QString clipboard; // what the clipboard holds afterwards
        bool pasted;
    };
    // The selection is copied first, so an item with no result to paste, like the calculation
    // without a number, leaves the selected text on the clipboard. wordCount gives the words one
    // per line, repeats included.
    Case const cases[] = {
        {Item::uppercase, "shout it", "SHOUT IT", true},
        {Item::lowercase, "QUIET", "quiet", true},
        {Item::capitalizeWords, "two words", "Two Words", true},
        {Item::calculate, "2 + 3 * 4", "14", true},
        {Item::calculate, "no number here", "no number here", false},
        {Item::addEmailQuote, "a\nb", "> a\n> b", true},
        {Item::removeEmailQuotes, "> a\n> b", "a\nb", true},
        {Item::wordWrapIndent, "a\nb", "\ta\n\tb", true},
        {Item::htmlUnorderedList, "a\n\nb", "• a\n• b", true},
        {Item::wordCount, "b a b", "b\na\nb", true},
        {Item::extractEmails, "to Ann@Example.org now", "Ann@Example.org", true},
        {Item::cleanUnwrap, "> one\n> two", "one two", true},
        {Item::insertSortableDate, "replaced", "2026-03-07", true},
        {Item::insertBahaiDate, "replaced", BahaiCalendar::dateString(QDate(2026, 3, 7)), true},
        {Item::insertLongDate, "replaced", "Saturday, March 7, 2026", true},
        {Item::openAsURL, "example.org/page", "example.org/page", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.selection.constData());
        select(c.selection);
        auto const before = pastes();
        menu.choose(c.item);
        desktop.scheduler.advance(2.0);
        EXPECT_EQ(clipboardText(), c.clipboard);
        EXPECT_EQ(pastes() - before, c.pasted ? 1u : 0u);
    }
    ASSERT_EQ(desktop.workspace.openedURLs.size(), 1u);
    EXPECT_EQ(desktop.workspace.openedURLs[0], QUrl("https://example.org/page"));
    EXPECT_EQ(guidanceShown, 0);
}

TEST_F(BrowserToolsMenuTest, WithoutTrustNoItemCopiesChangesOrPastesAnything)
{
    desktop.accessibility.trusted = false;
    select("selected");
    int items = 0;
    // Swallows whatever the refused choices print, and must be paired with GetCapturedStdout
    // below.
    testing::internal::CaptureStdout();
    for (auto const& section : BrowserToolsMenu::sections())
        for (auto const& entry : section) {
            menu.choose(entry.tool);
            ++items;
        }
    desktop.scheduler.advance(2.0);
    testing::internal::GetCapturedStdout();
    // The menu has 23 items in all, and each refused choice shows the guidance once, so a new item
    // changes both numbers.
    EXPECT_EQ(items, 23);
    EXPECT_EQ(guidanceShown, 23);
    EXPECT_EQ(desktop.general.entries(), (Entries {{PasteboardType::string, "on the clipboard before"}}));
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
    EXPECT_TRUE(desktop.workspace.openedURLs.empty());
}

TEST_F(BrowserToolsMenuTest, DatesAreTheUsersDayTakenAtTheClick)
{
    struct Case {
        char const* zone;
        QDateTime moment;
        QString sortable;
    };
    // 15:30 UTC is already 00:30 on the 7th in Tokyo, nine hours ahead, and 05:00 UTC is still
    // 21:00 on the 6th in Los Angeles, eight hours behind in early March.
    Case const cases[] = {
        {"Asia/Tokyo", QDateTime(QDate(2026, 3, 6), QTime(15, 30), QTimeZone::utc()), "2026-03-07"},
        {"America/Los_Angeles", QDateTime(QDate(2026, 3, 7), QTime(5, 0), QTimeZone::utc()), "2026-03-06"},
        {"UTC", QDateTime(QDate(2026, 12, 31), QTime(23, 59), QTimeZone::utc()), "2026-12-31"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.zone);
        QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid());
        EXPECT_EQ(BrowserToolsMenu::insertedText(Item::insertSortableDate, c.moment, zone), c.sortable);
        auto const day = QDate::fromString(c.sortable, Qt::ISODate);
        EXPECT_EQ(BrowserToolsMenu::insertedText(Item::insertBahaiDate, c.moment, zone), BahaiCalendar::dateString(day));
    }

    // The clock moves on between the click and the paste: the click's day is pasted.
    clock = QDateTime(QDate(2026, 3, 7), QTime(23, 59, 59, 900));
    select("x");
    menu.choose(Item::insertSortableDate);
    // A minute later it is the 8th, so a date read at the paste would be 2026-03-08.
    clock = clock.addSecs(60);
    desktop.scheduler.advance(2.0);
    EXPECT_EQ(clipboardText(), "2026-03-07");
}

TEST_F(BrowserToolsMenuTest, ShortenedLinkIsPastedAndAFailureLeavesTheSelection)
{
    select("https://long.example/x");
    menu.choose(Item::shortenURL);
    ASSERT_TRUE(settle([&] { return pastes() == 1; }));
    EXPECT_EQ(clipboardText(), "https://s.example/1");

    answer = LocalHttpServer::Response {500, "", {}};
    select("https://long.example/y");
    menu.choose(Item::shortenURL);
    ASSERT_TRUE(settle([&] { return server.targets.size() == 2; }));
    // The second request has arrived, but a wrong paste could come only after its answer. The loop
    // watches for one for up to half a second and stops early if it appears.
    QDeadlineTimer answered(500);
    while (!answered.hasExpired() && pastes() == 1) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        desktop.scheduler.advance(0.5);
    }
    EXPECT_EQ(pastes(), 1u);
    // The failed choice had already copied the selection, which replaced the first short link.
    EXPECT_EQ(clipboardText(), "https://long.example/y");
    EXPECT_TRUE(alerts.shown().empty()) << "no alert on this road";
}
