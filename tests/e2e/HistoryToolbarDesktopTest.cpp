#include "InputDesktop.h"
#include "OrluneProcess.h"

#include "browsers/BrowserToolsMenu.h"
#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The number of Down presses from a freshly opened tools menu to the item.
int downsTo(BrowserToolsMenu::Item item)
{
    int downs = 0;
    for (auto const& section : BrowserToolsMenu::sections())
        for (auto const& entry : section) {
            ++downs;
            if (entry.tool == item)
                return downs;
        }
    return -1;
}

}

// Text selected in a GTK field, the history browser opened over it, UPPERCASE chosen from
// the toolbar's tools menu with the keyboard: the field holds the upper-cased text.
TEST_F(OrluneDesktopTest, UppercaseFromTheHistoryToolbarReplacesTheSelectionOfTheFieldInFront)
{
    ASSERT_TRUE(InputDesktop::writeSettings({{QStringLiteral("ClipPaletteOnHotKey"), true}}));
    auto clip = ClipboardItem::create({{PasteboardType::string, "an old clip"}}, QStringLiteral("an old clip"), std::nullopt);
    write(storeFile(QStringLiteral("ClipHistory.json")), ClipboardStore::encodeHistory({clip}));
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();

    auto receiver = desktop->startReceiver(QStringLiteral("Tools here"));
    ASSERT_TRUE(receiver);
    desktop->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("make me loud")});
    ASSERT_TRUE(desktop->waitForText(*receiver, QStringLiteral("make me loud")));
    desktop->xdotool({QStringLiteral("key"), QStringLiteral("Home"), QStringLiteral("shift+End")});
    ASSERT_EQ(desktop->x->readWithXclip({}, QStringLiteral("primary")), "make me loud");

    desktop->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+shift+h")});
    QString window;
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        auto shown = desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^Clip History$"));
        window = shown.value(0);
        return shown.size() == 1 && desktop->activeWindow() == window.toULong();
    }, 10s)) << orlune.output().toStdString();
    auto frame = desktop->windowGeometry(window);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("history-toolbar-x11"), frame.adjusted(-10, -40, 10, 10)));

    // "C" takes the focus (and hides no drawer); three tabs on is the tools menu.
    desktop->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("8"), QString::number(frame.height() - 17),
        QStringLiteral("click"), QStringLiteral("1")});
    auto orluneWindows = [&] { return desktop->visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune$")); };
    auto before = orluneWindows();
    desktop->xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("Tab"), QStringLiteral("Tab"),
        QStringLiteral("Tab"), QStringLiteral("space")});
    QString menu;
    XServerFixture::waitUntil([&] {
        for (auto const& shown : orluneWindows())
            if (!before.contains(shown))
                menu = shown;
        return !menu.isEmpty();
    }, 5s);
    ASSERT_FALSE(menu.isEmpty()) << "no tools menu";
    auto menuFrame = desktop->windowGeometry(menu);
    EXPECT_GT(menuFrame.height(), 23 * 15) << "the 23 tools";
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("history-toolbar-tools-menu-x11"), frame.united(menuFrame).adjusted(-10, -10, 10, 10)));

    QStringList keys {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
    for (int i = 0; i < downsTo(BrowserToolsMenu::Item::uppercase); ++i)
        keys << QStringLiteral("Down");
    desktop->xdotool(keys << QStringLiteral("Return"));

    // The field gives up its selection when the paste replaces it; only then is it read,
    // since reading moves the caret.
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->x->readWithXclip({}, QStringLiteral("primary")) != "make me loud"; }, 5s));
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->activeWindow() == receiver->window; }, 5s));
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("MAKE ME LOUD"))) << orlune.output().toStdString();
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("MAKE ME LOUD"));
}
