/*
 * Runs the real program on a private desktop and works its clip strip from outside, by tray click,
 * keys and pointer. Each test writes the history before the program starts, and starts a text
 * field after it, so that the field is in front when the strip opens. What happened is then read
 * back from window lists, from pictures taken once the strip has come to rest, and from the text
 * the field ends up with.
 */
#include "InputDesktop.h"
#include "OrluneProcess.h"
#include "PictureClip.h"

#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The clip strip on a private desktop with a tray, opened from the tray menu over a text
// field, driven with xdotool as a user would.
struct ClipStrip : OrluneDesktopTest {
    void SetUp() override
    {
        OrluneDesktopTest::SetUp();
        // A skip or fatal failure in the base set-up returns only from that function, so a missing
        // desktop has to stop this one too.
        if (!desktop)
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer missing";
        ASSERT_TRUE(desktop->startTray());
    }

    // The texts, newest first, then the older clips.
    void seedHistory(QStringList const& texts, ClipboardStore::Clips const& older = {})
    {
        ClipboardStore::Clips clips;
        for (auto const& text : texts)
            clips.push_back(ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt));
        // Older clips follow the texts, so a text's place in the list is also its card's index:
        // after four texts, the first older clip is card 4.
        clips.insert(clips.end(), older.begin(), older.end());
        write(storeFile(QStringLiteral("ClipHistory.json")), ClipboardStore::encodeHistory(clips));
    }
    void start()
    {
        orlune.emplace();
        // A failed assertion leaves only this helper, which is why the tests call it inside
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(orlune->waitUntilStarted()) << orlune->output().toStdString();
        receiver = desktop->startReceiver(QStringLiteral("Paste here"));
        ASSERT_TRUE(receiver);
    }
    XServerFixture::Result xdotool(QStringList const& arguments) { return desktop->xdotool(arguments); }
    void key(QString const& keys) { xdotool({QStringLiteral("key"), keys}); }
    void mouseTo(QPoint at) { xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}); }

    QString stripWindow()
    {
        // With no visible strip, value(0) yields an empty string, which callers read as hidden.
        return desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^orlune-clip-strip$")).value(0);
    }
    // The tray menu, then its "Show the Clip Strip" item by the keyboard: the strip, shown
    // and holding the keyboard.
    QString openStrip()
    {
        QString strip;
        // One round is a tray click, the menu keys and up to 3 s for the strip to become active. A
        // round that fails starts over with a new click, until 15 s have passed.
        XServerFixture::waitUntil([&] {
            auto menu = desktop->untilNewOrluneWindow([&] { desktop->clickTrayIcon(); });
            if (menu.isEmpty())
                return false;
            // The application's submenu, the tools, search, the clip bar, then the strip.
            for (int i = 0; i < 5; ++i)
                key(QStringLiteral("Down"));
            key(QStringLiteral("Return"));
            return XServerFixture::waitUntil([&] {
                strip = stripWindow();
                return !strip.isEmpty() && desktop->activeWindow() == strip.toULong();
            }, 3s);
        }, 15s);
        return strip;
    }
    // Until the strip's picture stops changing (a spring or a scroll came to rest).
    QImage stillStrip(QRect const& area)
    {
        auto still = desktop->stillPicture(area);
        EXPECT_TRUE(still) << "the strip did not come to rest";
        return still.value_or(QImage());
    }
    // The middle of a card's picture at rest: the strip's row sits at its foot.
    QPoint cardPoint(QRect const& strip, int index)
    {
        constexpr int side = 80;
        // Slots are 84 pixels wide: with the strip at x 100, card 0 is centred at 150 and card 1
        // at 234. The point lies 68 pixels above the strip's bottom row.
        constexpr int slot = side + 4;
        return {strip.x() + 8 + slot / 2 + index * slot, strip.bottom() - 8 - 6 - 14 - side / 2};
    }
    std::optional<QString> pasted(QString const& expected)
    {
        // The field must be in front again and hold the text before finish ends it, or the result
        // could be taken before the paste arrived.
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->activeWindow() == receiver->window; }, 5s));
        EXPECT_TRUE(desktop->waitForText(*receiver, expected));
        return desktop->finish(*receiver);
    }

    std::optional<OrluneProcess> orlune;
    std::optional<InputDesktop::Receiver> receiver;
};

}

// "pie" occurs whole only in "apple pie"; "pineapple" has its letters in order but apart, and is
// older. The newest clip is "kiwi", so pasting "apple pie" shows that Return obeys the filter.
TEST_F(ClipStrip, TypingFiltersAndReturnPastesTheFirstMatch)
{
    seedHistory({QStringLiteral("kiwi"), QStringLiteral("banana split"), QStringLiteral("apple pie"), QStringLiteral("pineapple"),
        QStringLiteral("cherry")});
    ASSERT_NO_FATAL_FAILURE(start());
    auto strip = openStrip();
    ASSERT_FALSE(strip.isEmpty()) << orlune->output().toStdString();
    auto area = desktop->windowGeometry(strip);
    stillStrip(area);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("clip-strip-at-rest"), area));

    mouseTo(cardPoint(area, 1));
    // The extra 3 pixels give a motion inside the card after the pointer's arrival.
    mouseTo(cardPoint(area, 1) + QPoint(3, 0));
    stillStrip(area);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("clip-strip-magnified"), area));

    auto menu = desktop->untilNewOrluneWindow([&] { xdotool({QStringLiteral("click"), QStringLiteral("3")}); });
    EXPECT_FALSE(menu.isEmpty());
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("clip-strip-context-menu"), area.united(desktop->windowGeometry(menu))));
    key(QStringLiteral("Escape"));
    mouseTo({10, 10});

    key(QStringLiteral("p"));
    key(QStringLiteral("i"));
    key(QStringLiteral("e"));
    stillStrip(area);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("clip-strip-filtered"), area));
    key(QStringLiteral("Return"));
    EXPECT_EQ(pasted(QStringLiteral("apple pie")), QStringLiteral("apple pie"));
}

TEST_F(ClipStrip, DraggingACardOverAnotherReordersTheHistory)
{
    seedHistory({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"), QStringLiteral("fourth")},
        {PictureClip::of(PictureClip::disc({200, 120}, PictureClip::magenta)), PictureClip::of(PictureClip::disc({64, 300}, PictureClip::teal))});
    ASSERT_NO_FATAL_FAILURE(start());
    auto strip = openStrip();
    ASSERT_FALSE(strip.isEmpty()) << orlune->output().toStdString();
    auto area = desktop->windowGeometry(strip);
    auto atRest = stillStrip(area);
    // Each picture's disc stays round on its square card.
    for (QColor colour : {PictureClip::magenta, PictureClip::teal}) {
        auto disc = PictureClip::bounds(atRest, colour);
        EXPECT_GT(disc.width(), 10) << colour.name().toStdString();
        EXPECT_TRUE(PictureClip::round(disc)) << colour.name().toStdString() << " " << disc.width() << "x" << disc.height();
    }

    // A real press, a move in steps (the drag starts after a few points) and a release.
    auto from = cardPoint(area, 0);
    // Cards 0 and 2 are 168 pixels apart, so each of the 12 steps moves 14 pixels.
    auto to = cardPoint(area, 2);
    mouseTo(from);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 12; ++step) {
        auto at = from + (to - from) * step / 12;
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    mouseTo({10, 10});
    stillStrip(area);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("clip-strip-after-drag"), area));

    // "first" took the place of "third": the first card is now "second".
    key(QStringLiteral("Return"));
    // The order must now be second, third, first, fourth. Had the two cards been swapped, "third"
    // would be pasted; had nothing moved, "first".
    EXPECT_EQ(pasted(QStringLiteral("second")), QStringLiteral("second"));
}

TEST_F(ClipStrip, EscapeClearsTheFilterThenFadesTheStripOutUnderACompositor)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "xcompmgr missing";
    seedHistory({QStringLiteral("kiwi"), QStringLiteral("banana split"), QStringLiteral("apple pie")});
    ASSERT_TRUE(desktop->startCompositor());
    ASSERT_NO_FATAL_FAILURE(start());
    auto strip = openStrip();
    ASSERT_FALSE(strip.isEmpty()) << orlune->output().toStdString();
    auto area = desktop->windowGeometry(strip);
    // Gives the first Escape a filter to clear.
    key(QStringLiteral("a"));
    stillStrip(area);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("clip-strip-translucent"), area.adjusted(-20, -20, 20, 20)));
    key(QStringLiteral("Escape"));
    // A strip that was closing would still be visible while it fades, so one look is not enough:
    // it has to stay for the whole 400 ms.
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return !stripWindow().isEmpty(); }, 400ms)) << "the first Escape clears the filter";
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return stripWindow().isEmpty(); }, 3s));
    // Kept, and shown again whole.
    EXPECT_EQ(openStrip(), strip);
}
