#include "InputDesktop.h"
#include "OrluneProcess.h"
#include "model/ClipboardItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "store/ClipboardStore.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Where the window's controls sit: it is 700 × 600 and laid out the same on every run.
namespace at {
// The middle of each tab's label, in the order of the tabs.
QPoint const tabs[] = { { 55, 33 }, { 125, 33 }, { 210, 33 }, { 295, 33 }, { 384, 33 } };
QPoint const launchAtLogin { 48, 74 };
QPoint const historyLimit { 70, 65 };
QPoint const openCommandVV { 213, 148 };
QPoint const openNoHotkey { 213, 172 };
QPoint const exclusionSearch { 350, 90 };
QPoint const firstApplicationTick { 53, 121 };
}

// The run of rows around `y` painted in another colour than most of column `x`: the row a
// menu lights up under the pointer. Separators and frames are too thin to count.
std::optional<std::pair<int, int>> litRow(QImage const& image, int x, int y)
{
    if (image.isNull() || y >= image.height())
        return std::nullopt;
    QHash<QRgb, int> counts;
    for (int row = 0; row < image.height(); ++row)
        ++counts[image.pixel(x, row)];
    auto background = std::max_element(counts.begin(), counts.end()).key();
    auto colour = image.pixel(x, y);
    if (colour == background)
        return std::nullopt;
    int top = y, bottom = y;
    while (top > 0 && image.pixel(x, top - 1) == colour)
        --top;
    while (bottom + 1 < image.height() && image.pixel(x, bottom + 1) == colour)
        ++bottom;
    if (bottom - top < 8)
        return std::nullopt;
    return std::pair { top, bottom + 1 };
}

struct PreferencesDesktop : ::testing::Test {
    std::unique_ptr<InputDesktop> desktop;
    std::optional<OrluneProcess> orlune;
    QString window;
    std::optional<InputDesktop::Receiver> field;

    void SetUp() override
    {
        desktop = InputDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer missing";
        ASSERT_TRUE(desktop->startTray());
    }

    std::string said() { return orlune ? orlune->output().toStdString() : std::string(); }
    void start()
    {
        orlune.emplace();
        ASSERT_TRUE(orlune->waitUntilStarted()) << said();
    }

    // Orlune over one saved clip, then a text field in front and a copy made there recorded.
    void startWithACopyIn(QString const& title, QString const& saved, QByteArray const& copied)
    {
        ASSERT_NO_FATAL_FAILURE(seedHistory({ saved }));
        ASSERT_NO_FATAL_FAILURE(start());
        field = desktop->startReceiver(title);
        ASSERT_TRUE(field);
        ASSERT_TRUE(desktop->x->offerWithXclip(copied, QStringLiteral("UTF8_STRING")));
        ASSERT_TRUE(savedTextsBecome({ QString::fromUtf8(copied), saved })) << said();
    }

    QString historyFile() const { return desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"); }
    // Newest first, as a previous run left them.
    void seedHistory(QStringList const& texts)
    {
        ClipboardStore::Clips history;
        for (auto const& text : texts)
            history.push_back(ClipboardItem::create({ { PasteboardType::string, text.toUtf8() } }, text, std::nullopt));
        QDir().mkpath(QFileInfo(historyFile()).absolutePath());
        QSaveFile file(historyFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ClipboardStore::encodeHistory(history));
        ASSERT_TRUE(file.commit());
    }
    // The saved history's texts, newest first; nothing while it cannot be read.
    std::optional<QStringList> savedTexts() const
    {
        QFile file(historyFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        try {
            QStringList texts;
            for (auto const& clip : ClipboardStore::readHistory(file.readAll()))
                texts << clip->menuTitle;
            return texts;
        } catch (std::exception const&) {
            return std::nullopt;
        }
    }
    bool savedTextsBecome(QStringList const& texts)
    {
        return XServerFixture::waitUntil([&] { return savedTexts() == texts; }, 10s);
    }

    void clickAt(QPoint point)
    {
        desktop->xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
            QStringLiteral("click"), QStringLiteral("1") });
    }
    void clickIn(QString const& target, QPoint point, int clicks = 1)
    {
        desktop->xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), target, QString::number(point.x()),
            QString::number(point.y()), QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
            QStringLiteral("1") });
    }
    void key(QString const& keys) { desktop->xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys }); }
    void type(QString const& text) { desktop->xdotool({ QStringLiteral("type"), text }); }

    // Moves the pointer down an open menu and answers the screen rectangle of the row
    // numbered `index` among those that light up (separators do not).
    QRect menuRow(QString const& menu, int index)
    {
        auto area = desktop->windowGeometry(menu);
        int seen = -1, lastTop = -1;
        for (int y = 3; y < area.height() - 3; y += 3) {
            desktop->xdotool({ QStringLiteral("mousemove"), QString::number(area.x() + 40), QString::number(area.y() + y) });
            std::optional<std::pair<int, int>> lit;
            XServerFixture::waitUntil([&] { return (lit = litRow(desktop->grabRect(area), 3, y)).has_value(); }, 250ms);
            if (!lit || lit->first == lastTop)
                continue;
            lastTop = lit->first;
            if (++seen == index)
                return QRect(area.x(), area.y() + lit->first, area.width(), lit->second - lit->first);
        }
        return {};
    }
    // Does something until a new window of Orlune's opens that is tall enough to be a menu:
    // Orlune's own tray icon, docking late, is a new window too.
    QString untilMenuOpens(std::function<void()> const& action)
    {
        QString menu;
        XServerFixture::waitUntil([&] {
            menu = desktop->untilNewOrluneWindow(action);
            return desktop->windowGeometry(menu).height() > 60;
        }, 20s);
        return menu;
    }
    // The tray icon's menu, then its first item's submenu (About, Online Manual, Preferences…).
    QString openApplicationSubmenu()
    {
        auto menu = untilMenuOpens([&] { desktop->clickTrayIcon(); });
        if (menu.isEmpty())
            return {};
        return untilMenuOpens([&] { clickAt(desktop->windowGeometry(menu).topLeft() + QPoint(40, 10)); });
    }
    QStringList preferencesWindows()
    {
        return desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^Orlune Preferences$"));
    }
    bool waitForPreferences()
    {
        QStringList found;
        if (!XServerFixture::waitUntil([&] { return !(found = preferencesWindows()).isEmpty(); }, 10s))
            return false;
        window = found.front();
        return true;
    }
    // By real clicks: the tray icon, the application's submenu, its Preferences… row.
    void openFromTrayMenu()
    {
        auto submenu = openApplicationSubmenu();
        ASSERT_FALSE(submenu.isEmpty()) << said();
        auto preferencesRow = menuRow(submenu, 2);
        ASSERT_FALSE(preferencesRow.isEmpty());
        clickAt(preferencesRow.center());
        ASSERT_TRUE(waitForPreferences()) << said();
    }
    void showTab(int index)
    {
        clickIn(window, at::tabs[index]);
        desktop->xdotool({ QStringLiteral("sleep"), QStringLiteral("0") });
        XServerFixture::drainEvents();
    }
    // The window with its frame; the position reported here lies one title bar (20) low.
    QRect framed() { return desktop->windowGeometry(window).adjusted(-2, -41, 2, -18); }
    // What xprop says of a window's property, after the "=" (or ":").
    QString property(QString const& target, char const* name)
    {
        auto r = desktop->x->run(QStringLiteral("xprop"), { QStringLiteral("-id"), target, QString::fromLatin1(name) });
        auto text = QString::fromUtf8(r.out).trimmed();
        auto at = text.indexOf(QRegularExpression(QStringLiteral("[=:]")));
        return at < 0 ? QString() : text.mid(at + 1).trimmed();
    }
    // Whether a taskbar lists the window: the window manager keeps its states, in which
    // _NET_WM_STATE_SKIP_TASKBAR keeps it out.
    bool listed(QString const& target) { return !property(target, "_NET_WM_STATE").contains(u"_NET_WM_STATE_SKIP_TASKBAR"); }
    // "Normal" or "Iconic" while the window manager manages the window.
    QString wmState(QString const& target)
    {
        auto state = property(target, "WM_STATE");
        auto at = state.indexOf(QStringLiteral("window state: "));
        return at < 0 ? QString() : state.mid(at + 14).section(u'\n', 0, 0).trimmed();
    }
    // The centres of the tick boxes down the left of the window's System tab, top to bottom,
    // on the screen: each box shows as two grey edges, about 13 pixels wide, one above the other.
    std::vector<QPoint> tickBoxes()
    {
        auto area = desktop->windowGeometry(window);
        auto image = desktop->grabRect(area);
        std::vector<int> edges;
        for (int y = 30; y < std::min(image.height(), 220); ++y) {
            int dark = 0;
            for (int x = 36; x < 58; ++x)
                dark += QColor(image.pixel(x, y)).lightness() < 200;
            if (dark >= 11 && dark <= 16 && (edges.empty() || y > edges.back() + 1))
                edges.push_back(y);
        }
        std::vector<QPoint> boxes;
        for (std::size_t i = 0; i + 1 < edges.size(); i += 2)
            boxes.push_back(area.topLeft() + QPoint(48, (edges[i] + edges[i + 1]) / 2));
        return boxes;
    }
    std::optional<QStringList> excludedApps()
    {
        MainBundle bundle;
        QSettingsUserDefaults defaults(QSettingsUserDefaults::standardFilePath(bundle));
        return defaults.stringArrayForKey(QStringLiteral("ExcludedApps"));
    }
    // Orlune writes its settings file on the turn after a change, which may come after the
    // change has shown on the screen.
    bool storedSettingBecomes(QString const& key, QVariant const& value)
    {
        return XServerFixture::waitUntil([&] {
            MainBundle bundle;
            return QSettingsUserDefaults(QSettingsUserDefaults::standardFilePath(bundle)).objectForKey(key) == value;
        }, 5s);
    }
};

}

// The tray menu's own Preferences… item opens the window; closed, it comes back with Ctrl+,
// in another Orlune window, on the tab last chosen; a history limit of 2 trims the history.
TEST_F(PreferencesDesktop, TrayItemAndCtrlCommaOpenThePreferencesAndALowerLimitTrimsTheHistory)
{
    QStringList five;
    for (int i = 5; i >= 1; --i)
        five << QStringLiteral("clip %1").arg(i);
    ASSERT_NO_FATAL_FAILURE(seedHistory(five));
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_NO_FATAL_FAILURE(openFromTrayMenu());
    EXPECT_EQ(desktop->windowGeometry(window).size(), QSize(700, 600));
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-system"), framed()));
    showTab(1);
    desktop->xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return preferencesWindows().isEmpty(); }, 10s));

    auto submenu = openApplicationSubmenu();
    ASSERT_FALSE(submenu.isEmpty()) << said();
    auto about = desktop->untilNewOrluneWindow([&] { clickAt(menuRow(submenu, 0).center()); });
    ASSERT_FALSE(about.isEmpty()) << said();
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        desktop->xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), about });
        key(QStringLiteral("ctrl+comma"));
        return XServerFixture::waitUntil([&] { return !preferencesWindows().isEmpty(); }, 1s);
    }, 10s)) << said();
    ASSERT_TRUE(waitForPreferences());

    // Still on General, where the window was closed.
    clickIn(window, at::historyLimit, 2);
    type(QStringLiteral("2"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(savedTextsBecome({ QStringLiteral("clip 5"), QStringLiteral("clip 4") })) << savedTexts().value_or(QStringList {}).join(u',').toStdString();
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-general"), framed()));
}

// An application ticked in the list is the one the recorder finds in front: its copies are
// passed over, while a copy made in front of another window still is recorded.
TEST_F(PreferencesDesktop, CopiesInATickedApplicationAreNotRecorded)
{
    // A desktop entry of the test's own, claiming the text field's windows by their class.
    auto entry = desktop->x->dataHome() + QStringLiteral("/applications/org.example.FixtureNotes.desktop");
    QDir().mkpath(QFileInfo(entry).absolutePath());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=zenity --entry\nStartupWMClass=Zenity\n");
    file.close();
    ASSERT_NO_FATAL_FAILURE(startWithACopyIn(QStringLiteral("Fixture Notes"), QStringLiteral("seed"), "before the tick"));

    ASSERT_NO_FATAL_FAILURE(openFromTrayMenu());
    showTab(4);
    clickIn(window, at::exclusionSearch);
    type(QStringLiteral("fixture"));
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-exclusion-filtered"), framed()));
    clickIn(window, at::firstApplicationTick);
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        return excludedApps() == QStringList { QStringLiteral("org.example.FixtureNotes") };
    }, 5s)) << excludedApps().value_or(QStringList {}).join(u',').toStdString();
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-exclusion-ticked"), framed()));

    ASSERT_TRUE(desktop->bringToFront(*field));
    ASSERT_TRUE(desktop->x->offerWithXclip("while excluded", QStringLiteral("UTF8_STRING")));
    // The next copy, made with another window in front, is recorded; the one before it is not.
    auto own = OwnWindow::create(desktop->x->display());
    ASSERT_TRUE(own);
    desktop->xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(own->window()) });
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return desktop->activeWindow() == own->window(); }, 5s));
    ASSERT_TRUE(desktop->x->offerWithXclip("elsewhere", QStringLiteral("UTF8_STRING")));
    EXPECT_TRUE(savedTextsBecome({ QStringLiteral("elsewhere"), QStringLiteral("before the tick"), QStringLiteral("seed") }))
        << savedTexts().value_or(QStringList {}).join(u',').toStdString();
}

// The open mode picked in the window is the one Ctrl+V follows at once: with "no hotkey"
// Ctrl+V, V pastes and shows no bar; with "Ctrl+V, then V" the bar opens.
TEST_F(PreferencesDesktop, TheOpenModePickedDecidesWhatCtrlVVDoes)
{
    ASSERT_NO_FATAL_FAILURE(startWithACopyIn(QStringLiteral("Paste here"), QStringLiteral("older"), "newest"));
    auto bar = [&] { return desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^orlune-clip-bar$")); };
    auto ctrlVV = [&] {
        ASSERT_TRUE(desktop->bringToFront(*field));
        desktop->xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("key"), QStringLiteral("v"),
            QStringLiteral("key"), QStringLiteral("v") });
    };
    auto release = [&] { desktop->xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl") }); };

    ASSERT_NO_FATAL_FAILURE(openFromTrayMenu());
    showTab(3);
    clickIn(window, at::openNoHotkey);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-clipbar-no-hotkey"), framed()));
    ASSERT_NO_FATAL_FAILURE(ctrlVV());
    release();
    // Each Ctrl+V is passed on as a paste (the second V may reach the field while Orlune
    // still posts the first); the bar would have shown at the second V.
    bool barSeen = false;
    EXPECT_TRUE(XServerFixture::waitUntil([&] {
        barSeen = barSeen || !bar().isEmpty();
        return desktop->waitForText(*field, QStringLiteral("newestnewest"), 0ms)
            || desktop->waitForText(*field, QStringLiteral("newest"), 0ms);
    }, 10s));
    EXPECT_FALSE(barSeen);
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return bar().isEmpty(); }, 500ms));

    desktop->xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    clickIn(window, at::openCommandVV);
    // Again until the bar shows: a Ctrl+V right after one passed on may be taken for
    // Orlune's own and let go.
    EXPECT_TRUE(XServerFixture::waitUntil([&] {
        ctrlVV();
        if (XServerFixture::waitUntil([&] { return !bar().isEmpty(); }, 1s))
            return true;
        release();
        return false;
    }, 15s)) << said();
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-clipbar-gesture")));
    release();
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return bar().isEmpty(); }, 5s));
}

// A file where the autostart folder must be: ticking the switch shows why it failed, and the
// switch goes back off (as root, too: permissions would not stop root).
TEST_F(PreferencesDesktop, AnAutostartFolderThatCannotBeMadeShowsTheAlertAndUnticks)
{
    QDir().mkpath(desktop->x->configHome());
    QFile blocker(desktop->x->configHome() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openFromTrayMenu());

    auto alert = desktop->untilNewOrluneWindow([&] { clickIn(window, at::launchAtLogin); });
    ASSERT_FALSE(alert.isEmpty()) << said();
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-login-item-alert")));
    desktop->xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert });
    key(QStringLiteral("Return"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return desktop->windowGeometry(alert).isEmpty(); }, 5s));
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-login-item-off"), framed()));
    EXPECT_TRUE(storedSettingBecomes(QStringLiteral("LaunchAtLogin"), false));
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}

// Off, "Show Orlune's windows in the taskbar" takes the windows on the screen out of the
// taskbar at once and keeps new ones out; on, they are listed again. The trigger icons and
// the strip never are; the clip bar is no managed window at all. Titles are the catalogue's
// alone, and Ctrl+, brings back a minimized preferences window.
TEST_F(PreferencesDesktop, TheTaskbarSwitchListsOrlunesWindowsButNeverItsPanels)
{
    ASSERT_NO_FATAL_FAILURE(seedHistory({ QStringLiteral("one"), QStringLiteral("two") }));
    ASSERT_NO_FATAL_FAILURE(start());
    auto shown = [&](QString const& title) {
        QString found;
        XServerFixture::waitUntil([&] { return !(found = desktop->visibleWindows(QStringLiteral("--name"), title).value(0)).isEmpty(); }, 10s);
        return found;
    };
    auto titles = [&](QString const& target) {
        return (property(target, "_NET_WM_NAME") + QStringLiteral(" | ") + property(target, "WM_NAME")).toStdString();
    };
    key(QStringLiteral("super+shift+h"));
    auto history = shown(QStringLiteral("^Clip History$"));
    ASSERT_FALSE(history.isEmpty()) << said();
    auto icons = desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^[HA]$"));
    ASSERT_EQ(icons.size(), 2);
    ASSERT_NO_FATAL_FAILURE(openFromTrayMenu());
    EXPECT_EQ(titles(window), R"("Orlune Preferences" | "Orlune Preferences")") << "the catalogue's title alone";
    auto boxes = tickBoxes();
    ASSERT_GE(boxes.size(), 3u) << "the switches of the System tab";
    auto taskbarSwitch = boxes[2];

    EXPECT_TRUE(listed(history));
    EXPECT_TRUE(listed(window));
    for (auto const& icon : icons)
        EXPECT_FALSE(listed(icon)) << "a trigger icon";
    // The strip, from the tray menu (the application's submenu, the tools, search, the clip
    // bar, then the strip), while windows are listed.
    QString strip;
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        if (desktop->untilNewOrluneWindow([&] { desktop->clickTrayIcon(); }).isEmpty())
            return false;
        for (int i = 0; i < 5; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        return XServerFixture::waitUntil([&] {
            return !(strip = desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^orlune-clip-strip$")).value(0)).isEmpty();
        }, 3s);
    }, 15s)) << said();
    EXPECT_FALSE(listed(strip)) << "the strip";
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("taskbar-listed-with-strip")));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return desktop->windowGeometry(strip).isEmpty() || desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^orlune-clip-strip$")).isEmpty(); }, 5s));
    // The clip bar is no window the window manager manages, so no taskbar can list it.
    key(QStringLiteral("super+shift+c"));
    auto bar = shown(QStringLiteral("^orlune-clip-bar$"));
    ASSERT_FALSE(bar.isEmpty()) << said();
    auto info = desktop->x->run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), bar });
    EXPECT_TRUE(info.out.contains("Override Redirect State: yes")) << info.out.toStdString();
    key(QStringLiteral("super+shift+c"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^orlune-clip-bar$")).isEmpty(); }, 5s));

    // Off: the open windows leave the taskbar at once, and a new one stays out.
    desktop->xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    clickAt(taskbarSwitch);
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return !listed(history) && !listed(window); }, 5s))
        << property(history, "_NET_WM_STATE").toStdString();
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-system-taskbar-off"), framed()));
    EXPECT_TRUE(storedSettingBecomes(QStringLiteral("pIconInDock"), false));
    key(QStringLiteral("super+shift+a"));
    auto archive = shown(QStringLiteral("^Clip Archive$"));
    ASSERT_FALSE(archive.isEmpty()) << said();
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return !listed(archive); }, 300ms)) << "a new window stays out";
    for (auto const& icon : icons)
        EXPECT_FALSE(listed(icon));

    // Minimized, the preferences come back in front with Ctrl+, from another window of ours.
    desktop->xdotool({ QStringLiteral("windowminimize"), window });
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return wmState(window) == QStringLiteral("Iconic"); }, 5s));
    desktop->xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), archive });
    key(QStringLiteral("ctrl+comma"));
    EXPECT_TRUE(XServerFixture::waitUntil([&] {
        return wmState(window) == QStringLiteral("Normal") && desktop->activeWindow() == window.toULong();
    }, 5s)) << "restored and in front: " << wmState(window).toStdString();
    EXPECT_EQ(preferencesWindows(), QStringList { window }) << "the same window";
    EXPECT_FALSE(listed(window)) << "still out of the taskbar";

    // On again: every window of ours is listed, the panels still are not.
    clickAt(taskbarSwitch);
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return listed(history) && listed(archive) && listed(window); }, 5s))
        << property(archive, "_NET_WM_STATE").toStdString();
    for (auto const& icon : icons)
        EXPECT_FALSE(listed(icon));
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-system-taskbar-on"), framed()));
}
