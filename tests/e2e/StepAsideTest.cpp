#include "BellWatch.h"
#include "InputDesktop.h"
#include "OrluneProcess.h"

#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace std::chrono_literals;

namespace {

std::shared_ptr<ClipboardItem> textClip(char const* text)
{
    return ClipboardItem::create({{PasteboardType::string, QByteArray(text)}}, QString::fromLatin1(text), std::nullopt);
}

// Orlune's icon as a tray shows it: its window (class "orlune") inside the tray's, and the
// slot the tray gives it.
struct TrayIcon {
    bool docked = false;
    bool viewable = false;
    QSize slot;

    bool shown() const { return docked && viewable && slot.width() >= 16 && slot.height() >= 16; }
    std::string describe() const
    {
        if (!docked)
            return "not in the tray";
        return std::string(viewable ? "viewable" : "not viewable") + " in a slot of " + std::to_string(slot.width()) + "×"
            + std::to_string(slot.height());
    }
};

class TrayLook {
public:
    explicit TrayLook(QByteArray const& display) : m_c(xcb_connect(display.constData(), nullptr)) { }
    ~TrayLook() { xcb_disconnect(m_c); }
    TrayLook(TrayLook const&) = delete;
    TrayLook& operator=(TrayLook const&) = delete;

    TrayIcon orluneIcon()
    {
        TrayIcon icon;
        if (!xcb_connection_has_error(m_c))
            look(xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root, XCB_NONE, false, icon);
        return icon;
    }

private:
    template<typename Reply>
    using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

    // The window's class ("trayer", "orlune"), the second string of WM_CLASS.
    QByteArray classOf(xcb_window_t window)
    {
        Owned<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr), std::free);
        if (!reply)
            return {};
        QByteArray value(static_cast<char const*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
        return value.split('\0').value(1);
    }
    QSize sizeOf(xcb_window_t window)
    {
        Owned<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr), std::free);
        return reply ? QSize(reply->width, reply->height) : QSize();
    }
    void look(xcb_window_t window, xcb_window_t parent, bool inTray, TrayIcon& icon)
    {
        auto type = classOf(window);
        if (inTray && type == "orlune") {
            Owned<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr), std::free);
            icon.docked = true;
            icon.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            icon.slot = sizeOf(parent);
            return;
        }
        inTray = inTray || type == "trayer";
        Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr), std::free);
        if (!tree)
            return;
        auto* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()) && !icon.docked; ++i)
            look(children[i], window, inTray, icon);
    }

    xcb_connection_t* m_c;
};

// Orlune on a private desktop where no other application has a window, so that a paste has
// nowhere to go back to and Orlune steps aside.
struct StepAsideE2E : OrluneDesktopTest {
    static inline QString const historyTitle = QStringLiteral("^Clip History$");
    static inline QString const alertTitle = QStringLiteral("^Orlune$");
    static inline QString const noticeTitle = QStringLiteral("^Orlune is running$");

    void SetUp() override
    {
        OrluneDesktopTest::SetUp();
        if (IsSkipped())
            return;
        write(storeFile(QStringLiteral("ClipHistory.json")), ClipboardStore::encodeHistory({textClip("alpha"), textClip("beta")}));
    }

    void key(char const* keys) { desktop->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QLatin1String(keys)}); }
    QStringList shown(QString const& title) { return desktop->visibleWindows(QStringLiteral("--name"), title); }
    std::optional<QString> untilShown(QString const& title) { return desktop->untilOneVisibleWindow(QStringLiteral("--name"), title); }
    // Gone once two searches in a row find none (a search may miss a window while another
    // comes or goes).
    bool untilGone(QString const& title)
    {
        return XServerFixture::waitUntil([&] { return shown(title).isEmpty() && shown(title).isEmpty(); }, 10s);
    }
    // The paste has written its clip; the step aside, in the same turn, is done.
    bool untilClipboardHolds(QByteArray const& text)
    {
        return XServerFixture::waitUntil([&] { return desktop->x->readWithXclip() == text; }, 10s);
    }
    TrayIcon trayIcon() { return TrayLook(desktop->x->display()).orluneIcon(); }
    // The history browser, brought (back) by its hotkey and in front.
    std::optional<QString> showHistory()
    {
        key("super+shift+h");
        auto window = untilShown(historyTitle);
        if (window && !XServerFixture::waitUntil([&] { return desktop->activeWindow() == window->toULong(); }, 5s))
            return std::nullopt;
        return window;
    }
    void screenshot(QString const& name) { EXPECT_TRUE(desktop->screenshot(name)) << name.toStdString(); }
    // Once the window has drawn itself (its middle no longer the bare screen's black).
    void screenshotOnceDrawn(QString const& name, QString const& window)
    {
        EXPECT_TRUE(desktop->stillPicture(desktop->windowGeometry(window), [](QImage const& now) {
            return now.pixelColor(now.width() / 2, now.height() / 2) != QColor(Qt::black);
        })) << "not drawn: " << name.toStdString();
        screenshot(name);
    }
    // Ends cleanly, and (in a sanitizer's build) never reported a fault.
    static void quit(OrluneProcess& orlune)
    {
        orlune.process().terminate();
        EXPECT_TRUE(orlune.waitUntilFinished());
        EXPECT_EQ(orlune.process().exitCode(), 0) << orlune.output().toStdString();
        EXPECT_FALSE(orlune.output().contains("ERROR: AddressSanitizer")) << orlune.output().toStdString();
        EXPECT_FALSE(orlune.output().contains("runtime error:")) << orlune.output().toStdString();
    }
};

}

// The step aside takes Orlune's windows, never its tray icon: the icon stays docked and
// viewable through a paste with nowhere to go back to, and after the browser comes back.
TEST_F(StepAsideE2E, TheTrayIconStaysDockedThroughAPasteWithNowhereToGoBack)
{
    if (!desktop->startTray())
        GTEST_SKIP() << "trayer missing";
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    TrayIcon icon;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return (icon = trayIcon()).shown(); }, 10s)) << icon.describe();

    struct Road {
        char const* name;
        bool browserOpen;
        char const* keys;
        QByteArray pasted;
    };
    Road const roads[] = {
        // Nothing of Orlune's open but the tray icon.
        {"ctrl-1", false, "ctrl+1", "alpha"},
        {"ctrl-2-from-the-browser", true, "ctrl+2", "beta"},
    };
    for (auto const& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.browserOpen) {
            ASSERT_TRUE(showHistory()) << "the history browser opens";
        }
        key(road.keys);
        ASSERT_TRUE(untilClipboardHolds(road.pasted)) << orlune.output().toStdString();
        if (road.browserOpen) {
            EXPECT_TRUE(untilGone(historyTitle)) << "Orlune steps aside";
        }
        icon = trayIcon();
        EXPECT_TRUE(icon.shown()) << "through the step aside: " << icon.describe();
        screenshot(QStringLiteral("step-aside-tray-%1").arg(QLatin1String(road.name)));

        auto back = showHistory();
        ASSERT_TRUE(back) << "the hotkey brings Orlune to the front";
        icon = trayIcon();
        EXPECT_TRUE(icon.shown()) << "after coming back: " << icon.describe();
        screenshotOnceDrawn(QStringLiteral("step-aside-tray-back-%1").arg(QLatin1String(road.name)), *back);
    }
    quit(orlune);
}

// An alert is up (the drawer card's "could not be created", since a file stands where the
// editor's folder goes) and no other application can take the focus: Ctrl+1 is refused with
// a beep, neither stepping aside nor ending the alert nor touching the clipboard. The alert
// ends only by its button; then Ctrl+2 steps aside.
TEST_F(StepAsideE2E, AnAlertStaysUpThroughAPasteAndEndsOnlyByItsButton)
{
    write(desktop->x->runtimeDir() + QStringLiteral("/orlune-clips"), "not a folder");
    ASSERT_TRUE(InputDesktop::writeSettings({{QStringLiteral("OpenInPreview"), true}}));
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto browser = showHistory();
    ASSERT_TRUE(browser) << orlune.output().toStdString();
    // The first row opens the drawer, whose card is the middle of the drawer (250 wide).
    desktop->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), *browser, QStringLiteral("120"),
        QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
    // The drawer: Orlune's window of its width, once it has slid out (the same place twice).
    std::optional<QString> drawer;
    QRect last;
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        for (auto const& id : desktop->visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune$"))) {
            auto frame = desktop->windowGeometry(id);
            if (frame.width() != 250)
                continue;
            if (frame == last)
                drawer = id;
            last = frame;
        }
        return drawer.has_value();
    }, 10s)) << "no drawer";
    auto size = desktop->windowGeometry(*drawer).size();
    desktop->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), *drawer, QString::number(size.width() / 2),
        QString::number(size.height() / 2), QStringLiteral("click"), QStringLiteral("1")});
    auto alert = untilShown(alertTitle);
    ASSERT_TRUE(alert) << "no alert\n" << orlune.output().toStdString();
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return desktop->activeWindow() == alert->toULong(); }, 5s));

    BellWatch bell(desktop->x->display());
    ASSERT_TRUE(bell.listening());
    key("ctrl+1");
    ASSERT_EQ(bell.waitForRings(1, 5s), 1) << "the refused paste beeps\n" << orlune.output().toStdString();
    EXPECT_NE(desktop->x->readWithXclip(), "alpha") << "a refused paste writes nothing";
    EXPECT_EQ(shown(alertTitle).join(u' ').toStdString(), alert->toStdString()) << "the alert stays up";
    EXPECT_TRUE(shown(historyTitle).contains(*browser)) << "nothing stepped aside";
    EXPECT_TRUE(desktop->activeWindow() == alert->toULong()) << "the alert keeps the focus";
    screenshot(QStringLiteral("step-aside-alert-stays"));

    key("Return");
    EXPECT_TRUE(untilGone(alertTitle)) << "its button ends it";
    key("ctrl+2");
    EXPECT_TRUE(untilGone(historyTitle)) << "with the alert answered, a paste steps aside";
    EXPECT_EQ(orlune.process().state(), QProcess::Running);
    quit(orlune);
}

// Without a tray the notice "Orlune is running" stands among Orlune's windows, and a paste
// takes it aside with them. A tray that starts meanwhile closes the notice; coming back to
// the front brings the browser, not the closed notice.
TEST_F(StepAsideE2E, ANoticeClosedWhileSteppedAsideStaysClosed)
{
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    ASSERT_TRUE(untilShown(noticeTitle)) << orlune.output().toStdString();
    ASSERT_TRUE(showHistory());
    key("ctrl+1");
    ASSERT_TRUE(untilGone(historyTitle)) << "Orlune steps aside";
    EXPECT_TRUE(untilGone(noticeTitle)) << "the notice with it";

    if (!desktop->startTray())
        GTEST_SKIP() << "trayer missing";
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return orlune.output().contains("A system tray is there now"); }, 10s))
        << orlune.output().toStdString();
    auto back = showHistory();
    ASSERT_TRUE(back) << "the hotkey brings Orlune to the front";
    // The notice, were it shown again, would have been asked for before the browser.
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return shown(noticeTitle).isEmpty(); }, 500ms)) << "the closed notice stays closed";
    screenshotOnceDrawn(QStringLiteral("step-aside-notice-stays-closed"), *back);
    quit(orlune);
}
