#include "InputDesktop.h"

#include "app/ApplicationHost.h"
#include "app/PasteEngine.h"
#include "app/StatusBarController.h"
#include "app/StatusBarDelegate.h"
#include "app/ui/StatusBarMenu.h"
#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/Sounds.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11InputConnection.h"
#include "platform/x11/X11KeyEvents.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "store/ClipboardStore.h"
#include "support/ChildEntries.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

char const* const trayChild = "tray-menu";
// The same tray, with a copy arriving every few tenths of a second.
char const* const trayUnderCopiesChild = "tray-menu-under-copies";

struct QuietHost final : ApplicationHost {
    void activateIgnoringOtherApps() override {}
    void setActivationPolicy(ActivationPolicy) override {}
    void terminate() override { QCoreApplication::quit(); }
    bool pasteIntoFocusedTextField() override { return false; }
};

// Pastes the chosen clip through the paste engine, as the application does.
struct EngineDelegate final : StatusBarDelegate {
    explicit EngineDelegate(PasteEngine& engine) : engine(engine) {}
    void paste(std::shared_ptr<ClipboardItem> clip, bool forceRaw, bool) override { engine.pasteClip(*clip, forceRaw); }
    void showPreferencesWindow() override {}
    void showSearchBrowserWindow() override {}
    void showArchiveBrowserWindow() override {}
    void toggleClipBarPanel() override {}
    PasteEngine& pasteEngine() override { return engine; }
    PasteEngine& engine;
};

void say(QString const& line)
{
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

// Tells the parent each sound, so that it knows when a paste was posted or refused.
struct SpokenSounds final : Sounds {
    void play(QString const& name) override { say(QStringLiteral("SOUND ") + name); }
    void beep() override { say(QStringLiteral("SOUND beep")); }
};

// What the user sees of an open menu: its titles, "|" between them.
QString titlesOf(QMenu const& menu)
{
    QStringList titles;
    for (auto* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles.join(u'|');
}

class TrayMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop = InputDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer missing";
        tray = desktop->startTray();
        ASSERT_TRUE(tray);

        auto saved = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv(ChildEntries::variable, childEntry);
        child = &desktop->x->startBackground(QCoreApplication::applicationFilePath(), {});
        qunsetenv(ChildEntries::variable);
        qputenv("QT_QPA_PLATFORM", saved);
        ASSERT_TRUE(waitForLine("TRAY READY", 20s)) << output.toStdString();
    }

    QStringList windowsOfClass(QString const& name, bool visible = true)
    {
        QStringList arguments {"search", "--class", name};
        if (visible)
            arguments.insert(1, "--onlyvisible");
        auto found = desktop->xdotool(arguments);
        return QString::fromUtf8(found.out).split(u'\n', Qt::SkipEmptyParts);
    }

    // The child's next line that starts so; the lines before it are passed over.
    bool waitForLine(QString const& start, std::chrono::milliseconds timeout, QString* line = nullptr)
    {
        return XServerFixture::waitUntil(
            [&] {
                output += QString::fromUtf8(child->readAllStandardOutput());
                auto lines = output.split(u'\n');
                lines.removeLast(); // not ended yet
                while (consumed < lines.size()) {
                    auto const& l = lines[consumed++];
                    if (l.startsWith(start)) {
                        if (line)
                            *line = l;
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }

    // Clicks the icon the tray host shows and answers the menu that opened.
    QString openMenu()
    {
        QStringList trays;
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return !(trays = windowsOfClass("trayer")).isEmpty(); }, 10s));
        if (trays.isEmpty())
            return {};
        desktop->xdotool({"mousemove", "--window", trays.front(), "16", "16"});
        desktop->xdotool({"click", "1"});
        QString line;
        EXPECT_TRUE(waitForLine("MENU ", 10s, &line)) << output.toStdString();
        return line.mid(5);
    }

    char const* childEntry = trayChild;
    std::unique_ptr<InputDesktop> desktop;
    QProcess* tray = nullptr;
    QProcess* child = nullptr;
    QString output;
    qsizetype consumed = 0;
};

}

// The tray icon appears in a real tray host, its menu lists the history, and the chosen
// clip is pasted into the text field in front.
TEST_F(TrayMenu, ListsTheHistoryAndPastesTheChosenClip)
{
    auto receiver = desktop->startReceiver(QStringLiteral("Tray receiver"));
    ASSERT_TRUE(receiver);
    auto menu = openMenu();
    EXPECT_TRUE(menu.endsWith(QStringLiteral("|alpha|beta|Gamma && Delta"))) << menu.toStdString();
    // The second clip by its key equivalent.
    desktop->xdotool({"key", "ctrl+2"});
    EXPECT_TRUE(waitForLine("CHOSE beta", 5s));
    EXPECT_TRUE(waitForLine("SOUND Pop", 5s)) << output.toStdString();
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("beta"))) << output.toStdString();
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("beta")) << output.toStdString();
}

// A text tool changes the clipboard and pastes the result; one that fails pastes nothing.
TEST_F(TrayMenu, ToolsPasteTheirResultAndAFailedOneNothing)
{
    struct Case {
        int downs; // within the tools submenu, from its first tool
        TextTools::Tool tool;
        QString expected;
        QString sound; // "Pop" when the result is pasted, a beep when the tool failed
    } const cases[] = {{0, TextTools::Tool::uppercase, QStringLiteral("HELLO THERE"), QStringLiteral("Pop")},
        {12, TextTools::Tool::calculate, QString(), QStringLiteral("beep")}};
    for (auto const& c : cases) {
        ASSERT_TRUE(desktop->x->offerWithXclip("hello there", QStringLiteral("UTF8_STRING")));
        auto receiver = desktop->startReceiver(QStringLiteral("Tool receiver"));
        ASSERT_TRUE(receiver);
        openMenu();
        QStringList keys {"key", "--delay", "120", "Down", "Down", "Right"};
        for (int i = 0; i < c.downs; ++i)
            keys << "Down";
        keys << "Return";
        desktop->xdotool(keys);
        EXPECT_TRUE(waitForLine("CHOSE " + c.tool.localizedTitle(), 5s)) << output.toStdString();
        EXPECT_TRUE(waitForLine("SOUND " + c.sound, 5s)) << output.toStdString();
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(desktop->waitForText(*receiver, c.expected)) << output.toStdString();
        }
        EXPECT_EQ(desktop->finish(*receiver), c.expected) << c.downs;
    }
}

namespace {

class TrayMenuUnderCopies : public TrayMenu {
protected:
    TrayMenuUnderCopies() { childEntry = trayUnderCopiesChild; }
};

// The number of the newest copy an open menu lists, when the copies below it follow in
// order, newest first, as the history holds them; nothing otherwise.
std::optional<int> newestCopyListed(QString const& menu)
{
    static QRegularExpression const copy(QStringLiteral(R"(\|copy (\d+)\|copy (\d+)\|copy (\d+)(\||$))"));
    auto match = copy.match(menu);
    if (!match.hasMatch())
        return std::nullopt;
    int newest = match.captured(1).toInt();
    if (match.captured(2).toInt() != newest - 1 || match.captured(3).toInt() != newest - 2)
        return std::nullopt;
    return newest;
}

}

// Copies keep arriving while the user opens the menu and picks a tool from its submenu, so
// the menu is rebuilt while it is open and replaced as it closes: every pick runs the tool
// it names and pastes its result, and each menu that opens lists the newest copies.
TEST_F(TrayMenuUnderCopies, ToolsPickedWhileCopiesArriveRunAndTheMenuFollows)
{
    TextTools::Tool const tool = TextTools::Tool::uppercase;
    std::optional<int> firstNewest;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto const text = QStringLiteral("round %1 text").arg(round);
        ASSERT_TRUE(desktop->x->offerWithXclip(text.toUtf8(), QStringLiteral("UTF8_STRING")));
        auto receiver = desktop->startReceiver(QStringLiteral("Tool receiver"));
        ASSERT_TRUE(receiver);
        // The child's copies come at its own pace: the first menu opens once it lists three.
        if (round == 0) {
            ASSERT_TRUE(waitForLine("LISTS ", 20s)) << output.toStdString();
        }
        auto menu = openMenu();
        auto newest = newestCopyListed(menu);
        EXPECT_TRUE(newest) << menu.toStdString();
        if (!firstNewest)
            firstNewest = newest;
        // Slowly enough for rebuilds to arrive while the menu and its submenu are open.
        desktop->xdotool({"key", "--delay", "250", "Down", "Down", "Right", "Return"});
        ASSERT_TRUE(waitForLine("CHOSE " + tool.localizedTitle(), 5s)) << output.toStdString();
        ASSERT_TRUE(waitForLine("SOUND Pop", 5s)) << output.toStdString();
        EXPECT_TRUE(desktop->waitForText(*receiver, text.toUpper())) << output.toStdString();
        EXPECT_EQ(desktop->finish(*receiver), text.toUpper());
        ASSERT_EQ(child->state(), QProcess::Running) << output.toStdString();
    }
    auto menu = openMenu();
    auto newest = newestCopyListed(menu);
    ASSERT_TRUE(newest && firstNewest) << menu.toStdString();
    EXPECT_GT(*newest, *firstNewest) << "the menu follows the copies";
    EXPECT_EQ(child->state(), QProcess::Running) << output.toStdString();
}

namespace {

// The child the tests above start: the tray on the real X server, until its parent ends it.
int serveTheTray(bool copiesKeepComing)
{
    auto display = qgetenv("DISPLAY");
    auto connection = X11InputConnection::open(display);
    if (!connection)
        return say(QStringLiteral("CHILD FAILED no X connection")), 1;
    X11Workspace workspace(connection, DesktopEntryIndex {});
    X11KeyEvents keyEvents(connection);
    X11Accessibility accessibility(connection);
    auto general = X11Pasteboard::create(X11Pasteboard::generalSelection, display);
    auto primary = X11Pasteboard::create("PRIMARY", display);
    if (!general || !primary)
        return say(QStringLiteral("CHILD FAILED no pasteboard")), 1;
    SpokenSounds sounds;
    QtScheduler scheduler;
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    PreferencesManager prefs(defaults, bundle, loginItem);
    prefs.playKeyboardSound = true;
    PosixFileSystem fileSystem;
    NoAlerts alerts;
    QTemporaryDir folder;
    ClipboardStore store(prefs, fileSystem, alerts, [&] { return folder.path(); });
    QStringList texts {"alpha", "beta", "Gamma & Delta"};
    ClipboardStore::Clips history;
    for (auto const& text : texts)
        history.push_back(ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt));
    store.history = history;

    PasteEngine engine({*general, *primary, workspace, keyEvents, accessibility, sounds, scheduler}, prefs, {::getpid(), QString()});
    EngineDelegate delegate(engine);
    QuietHost host;
    StatusBarMenu* tray = nullptr;
    StatusBarController controller(store, &delegate,
        {scheduler, keyEvents, alerts, sounds, *general, bundle, host,
            [&] {
                auto made = std::make_unique<StatusBarMenu>();
                tray = made.get();
                return made;
            },
            {}});
    if (!tray)
        return say(QStringLiteral("CHILD FAILED no tray menu")), 1;
    tray->onChoose = [perform = tray->onChoose](StatusMenuItem const& item) {
        say(QStringLiteral("CHOSE ") + item.title);
        perform(item);
    };

    // A tray program lives on when its menu, its only window, closes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    bool ready = false;
    bool menuShown = false;
    std::optional<int> copiesListed;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!ready && QSystemTrayIcon::isSystemTrayAvailable() && tray->trayIcon().isVisible()
            && !tray->trayIcon().geometry().isEmpty()) {
            ready = true;
            say(QStringLiteral("TRAY READY"));
        }
        bool visible = tray->menu() && tray->menu()->isVisible();
        if (visible && !menuShown)
            say(QStringLiteral("MENU ") + titlesOf(*tray->menu()));
        // The newest of three copies in a row that the closed menu would show when opened.
        if (auto listed = tray->menu() && !visible ? newestCopyListed(titlesOf(*tray->menu())) : std::nullopt;
            listed && listed != copiesListed) {
            copiesListed = listed;
            say(QStringLiteral("LISTS copy %1").arg(*listed));
        }
        if (!visible && menuShown)
            say(QStringLiteral("CLOSED"));
        menuShown = visible;
    });
    watch.start(50);

    // Each copy comes after the rebuild delay, so the menu is rebuilt after every one.
    QTimer copies;
    int copied = 0;
    QObject::connect(&copies, &QTimer::timeout, [&] {
        auto text = QStringLiteral("copy %1").arg(++copied);
        auto list = store.history();
        list.insert(list.begin(), ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt));
        store.history = list;
    });
    if (copiesKeepComing)
        copies.start(int(StatusBarController::rebuildDelay * 1000) + 80);
    QTimer::singleShot(120s, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

bool const registered = ChildEntries::shared().add(trayChild, [] { return serveTheTray(false); });
bool const registeredUnderCopies = ChildEntries::shared().add(trayUnderCopiesChild, [] { return serveTheTray(true); });

}
