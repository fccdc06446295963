#include "InputDesktop.h"
#include "OrluneProcess.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The two floating icons and the screen edges on a private desktop, used with xdotool.
struct TriggerIconE2E : ::testing::Test {
    std::unique_ptr<InputDesktop> desktop;

    void SetUp() override
    {
        desktop = InputDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
    }
    void setSettings(std::vector<std::pair<QString, QVariant>> const& values) { ASSERT_TRUE(InputDesktop::writeSettings(values)); }
    XServerFixture::Result xdotool(QStringList const& arguments) { return desktop->xdotool(arguments); }
    QStringList visibleWindows(QString const& name) { return desktop->visibleWindows(QStringLiteral("--name"), name); }
    std::optional<QString> icon(char const* letter)
    {
        return desktop->untilOneVisibleWindow(QStringLiteral("--name"), QStringLiteral("^%1$").arg(QLatin1String(letter)));
    }
    QRect geometry(QString const& window)
    {
        auto r = xdotool({QStringLiteral("getwindowgeometry"), window});
        QRect g;
        for (auto const& line : r.out.split('\n')) {
            auto text = line.trimmed();
            if (text.startsWith("Position:")) {
                auto xy = text.mid(9).trimmed().split(' ').first().split(',');
                g.moveTo(xy.value(0).toInt(), xy.value(1).toInt());
            } else if (text.startsWith("Geometry:")) {
                auto wh = text.mid(9).trimmed().split('x');
                g.setSize({wh.value(0).toInt(), wh.value(1).toInt()});
            }
        }
        return g;
    }
    bool historyBrowserShown() { return !visibleWindows(QStringLiteral("^Clip History$")).isEmpty(); }
    // The icon's picture once it holds still, other than `unlike`: its hover spring has come to rest.
    QImage iconAtRest(QString const& icon, QImage const& unlike = {})
    {
        auto still = desktop->stillPicture(geometry(icon), [&](QImage const& now) { return now != unlike; });
        EXPECT_TRUE(still) << "the icon did not come to rest";
        return still.value_or(QImage());
    }
    // xdotool's move is a warp, which the server reports to nobody watching the pointer; the
    // small moves after it are a hand's, through the synthetic pointer device.
    void mouseTo(QPoint at)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("mousemove_relative"),
            QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("-1"),
            QStringLiteral("0")});
    }
    void saveCrop(QRect const& area, QString const& name)
    {
        QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
        auto image = desktop->grabRect(area);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.scaled(image.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation)
                        .save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/") + name));
    }
    bool compositorRunning()
    {
        auto* c = xcb_connect(desktop->x->display().constData(), nullptr);
        bool owned = false;
        if (!xcb_connection_has_error(c)) {
            auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_CM_S0"), nullptr);
            if (atom) {
                auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
                owned = owner && owner->owner != XCB_NONE;
                std::free(owner);
            }
            std::free(atom);
        }
        xcb_disconnect(c);
        return owned;
    }
    void quit(OrluneProcess& orlune)
    {
        orlune.process().terminate();
        EXPECT_TRUE(orlune.waitUntilFinished());
    }
};

TEST_F(TriggerIconE2E, IconsStandAboveEveryWindowAndMoveByDragWithoutTakingFocusOrToggling)
{
    setSettings({{QStringLiteral("MouseClickToOpen"), true}, {QStringLiteral("OpenOnShiftMouse"), false}});
    QRect moved;
    {
        OrluneProcess orlune;
        ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
        auto history = icon("H");
        auto archive = icon("A");
        ASSERT_TRUE(history && archive) << orlune.output().toStdString();
        EXPECT_FALSE(orlune.output().contains("trigger icon")) << "no start-up line about the icons";
        // The work area is the whole 1280 x 800 screen: 60 points in from the right and the
        // top, the archive icon 40 points lower.
        EXPECT_EQ(geometry(*history), QRect(1220, 30, 30, 30));
        EXPECT_EQ(geometry(*archive), QRect(1220, 70, 30, 30));
        auto xprop = desktop->x->run(QStringLiteral("xprop"), {QStringLiteral("-id"), *history, QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        EXPECT_TRUE(xprop.out.contains("_NET_WM_STATE_SKIP_TASKBAR")) << xprop.out.toStdString();
        EXPECT_TRUE(xprop.out.contains("_NET_WM_STATE_ABOVE")) << xprop.out.toStdString();
        EXPECT_TRUE(xprop.out.contains("4294967295")) << "on every desktop: " << xprop.out.toStdString();
        // Inside the icon's shape; its corners show what is below.
        auto iconPixels = [&] { return desktop->grabRect(geometry(*history).adjusted(8, 8, -8, -8)); };
        auto drawn = iconPixels();
        saveCrop(QRect(1180, 10, 100, 110), QStringLiteral("trigger-icons-clipboard.png"));

        // A field raised over the icons stays below them.
        auto receiver = desktop->startReceiver(QStringLiteral("Icons above"));
        ASSERT_TRUE(receiver);
        // Beside the icon, the field covers the desktop once it stands there.
        auto besideIcon = [&] { return desktop->grabRect(QRect(geometry(*history).topLeft() - QPoint(16, 0), QSize(12, 30))); };
        auto bare = besideIcon();
        xdotool({QStringLiteral("windowmove"), QString::number(receiver->window), QStringLiteral("1100"), QStringLiteral("0")});
        xdotool({QStringLiteral("windowraise"), QString::number(receiver->window)});
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return besideIcon() != bare; }, 5s)) << "the field stands over the icons' corner";
        EXPECT_EQ(iconPixels(), drawn) << "the icon is still on top";

        // Resting on it grows it; with click-to-open on, hovering opens nothing.
        mouseTo(geometry(*history).center());
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return iconPixels() != drawn; }, 3s)) << "the hover scale shows";
        iconAtRest(*history, drawn);
        saveCrop(QRect(1180, 10, 100, 110), QStringLiteral("trigger-icons-clipboard-hovered.png"));
        // Grown and at rest: the pointer has rested there for several of the monitor's ticks.
        EXPECT_TRUE(XServerFixture::holdsFor([&] { return !historyBrowserShown(); }, 300ms));

        // Press, drag, release: the icon moves, the field keeps the focus, nothing toggles.
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        mouseTo({500, 420});
        mouseTo({600, 400});
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return geometry(*history) == QRect(585, 385, 30, 30); }, 3s))
            << "centred under the pointer, not at " << geometry(*history).x() << "," << geometry(*history).y();
        EXPECT_TRUE(XServerFixture::holdsFor([&] { return !historyBrowserShown(); }, 800ms)) << "no toggle";
        EXPECT_EQ(desktop->activeWindow(), receiver->window) << "the icon took no focus";
        moved = geometry(*history);

        // A plain click with click-to-open on opens the browser.
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return historyBrowserShown(); }, 5s));
        desktop->finish(*receiver);
        quit(orlune);
    }
    OrluneProcess again;
    ASSERT_TRUE(again.waitUntilStarted()) << again.output().toStdString();
    auto history = icon("H");
    ASSERT_TRUE(history);
    EXPECT_EQ(geometry(*history), moved) << "the dragged place survives a restart";
    quit(again);
}

TEST_F(TriggerIconE2E, ShiftAtTheLeftEdgeOrRestingOnAnIconOpensItsBrowser)
{
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto archive = icon("A");
    ASSERT_TRUE(archive);
    xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
    // Only the tick that finds the pointer entering the edge counts, and Orlune hears of the
    // Shift on a connection of its own: the pointer comes to the edge again until it opens.
    EXPECT_TRUE(XServerFixture::waitUntil([&] {
        mouseTo({600, 400});
        mouseTo({0, 400});
        return XServerFixture::waitUntil([&] { return historyBrowserShown(); }, 1s);
    }, 15s)) << "Shift at the left edge";
    xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
    mouseTo({600, 400});

    // Resting there opens it, at the first tick the half-second spacing after the edge's
    // request lets through.
    mouseTo(geometry(*archive).center());
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !visibleWindows(QStringLiteral("^Clip Archive$")).isEmpty(); }, 5s))
        << orlune.output().toStdString();
    quit(orlune);
}

// Nothing moves the pointer here: the icon appears under it, and it stays while the browser
// it opened is closed.
TEST_F(TriggerIconE2E, AStillPointerOpensTheIconThatAppearsUnderItAndOpensAgainAfterTheBrowserCloses)
{
    mouseTo({1235, 45});
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto history = icon("H");
    ASSERT_TRUE(history);
    ASSERT_TRUE(geometry(*history).contains(QPoint(1235, 45)));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return historyBrowserShown(); }, 5s)) << "the icon came under the pointer";

    auto browser = visibleWindows(QStringLiteral("^Clip History$"));
    ASSERT_EQ(browser.size(), 1);
    // The window may come back within half a second of going: its going is watched from a
    // connection of our own.
    auto* c = xcb_connect(desktop->x->display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    std::uint32_t const structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, browser[0].toUInt(), XCB_CW_EVENT_MASK, &structure);
    xcb_flush(c);
    bool unmapped = false;
    auto gone = [&] {
        while (auto* e = xcb_poll_for_event(c)) {
            unmapped = unmapped || (e->response_type & 0x7f) == XCB_UNMAP_NOTIFY || (e->response_type & 0x7f) == XCB_DESTROY_NOTIFY;
            std::free(e);
        }
        return unmapped;
    };
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), browser[0]});
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    EXPECT_TRUE(XServerFixture::waitUntil(gone, 5s)) << "the browser closed";
    xcb_disconnect(c);
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return historyBrowserShown(); }, 5s)) << "the resting pointer opens it again";
    quit(orlune);
}

TEST_F(TriggerIconE2E, CircleStylesHoveredAndNot)
{
    struct Style {
        int style;
        char const* name;
        bool compositor;
    } styles[] = {{0, "focus", false}, {2, "contrast", false}, {2, "contrast-composited", true}};
    for (auto style : styles) {
        if (style.compositor) {
            if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
                continue;
            desktop->x->startBackground(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(XServerFixture::waitUntil([&] { return compositorRunning(); }, 5s));
        }
        setSettings({{QStringLiteral("FloatingIconStyle"), style.style}, {QStringLiteral("MouseClickToOpen"), true},
            {QStringLiteral("OpenOnShiftMouse"), false}});
        OrluneProcess orlune;
        ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
        auto history = icon("H");
        ASSERT_TRUE(history && icon("A"));
        mouseTo({600, 400});
        auto resting = iconAtRest(*history);
        saveCrop(QRect(1180, 10, 100, 110), QStringLiteral("trigger-icons-circle-%1.png").arg(QLatin1String(style.name)));
        mouseTo(geometry(*history).center());
        iconAtRest(*history, resting);
        saveCrop(QRect(1180, 10, 100, 110), QStringLiteral("trigger-icons-circle-%1-hovered.png").arg(QLatin1String(style.name)));
        quit(orlune);
    }
}

// A hand's drag ends with small moves back and forth: the window manager's answers to the
// moves then trail the latest one, and the last events may stand where earlier ones did.
TEST_F(TriggerIconE2E, ADragThatDoublesBackLeavesTheIconCentredUnderThePointer)
{
    // Resting on an icon or at an edge opens nothing.
    setSettings({{QStringLiteral("MouseClickToOpen"), true}, {QStringLiteral("OpenOnShiftMouse"), false}});
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto history = icon("H");
    ASSERT_TRUE(history);
    // Left and right in turn, so that every drag is a long one; the last two beyond the
    // screen's corners, where the icon stays whole on the screen.
    struct Drag {
        QPoint pointer;
        QPoint iconAt;
    } const drags[] = {{{300, 200}, {285, 185}}, {{900, 600}, {885, 585}}, {{301, 601}, {286, 586}}, {{899, 199}, {884, 184}},
        {{400, 400}, {385, 385}}, {{1000, 400}, {985, 385}}, {{0, 0}, {0, 0}}, {{1279, 799}, {1250, 770}}};
    for (auto const& drag : drags) {
        SCOPED_TRACE(::testing::Message() << "to " << drag.pointer.x() << "," << drag.pointer.y());
        mouseTo(geometry(*history).center());
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        // Back and forth by a point, inwards first, so that the pointer ends where it was taken.
        auto inwards = QString::number(drag.pointer.x() < 640 ? 1 : -1);
        auto outwards = QString::number(drag.pointer.x() < 640 ? -1 : 1);
        QStringList moves {QStringLiteral("mousemove"), QString::number(drag.pointer.x()), QString::number(drag.pointer.y())};
        for (int i = 0; i < 12; ++i)
            moves << QStringLiteral("mousemove_relative") << QStringLiteral("--") << inwards << QStringLiteral("0")
                  << QStringLiteral("mousemove_relative") << QStringLiteral("--") << outwards << QStringLiteral("0");
        xdotool(moves);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return geometry(*history) == QRect(drag.iconAt, QSize(30, 30)); }, 3s))
            << "at " << geometry(*history).x() << "," << geometry(*history).y() << ", the pointer at "
            << xdotool({QStringLiteral("getmouselocation")}).out.toStdString();
    }
    quit(orlune);
}

}
