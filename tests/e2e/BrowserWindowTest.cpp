#include "InputDesktop.h"
#include "OrluneProcess.h"

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr int rowHeight = 12 + 7;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    QRect rect() const { return {x, y, width, height}; }
};

// The history browser on a private desktop, driven as a user would with xdotool.
struct BrowserWindowE2E : ::testing::Test {
    std::unique_ptr<InputDesktop> desktop;

    void SetUp() override
    {
        desktop = InputDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
        saveHistory({"alpha", "beta", "gamma", "delta"});
    }

    void saveHistory(std::vector<char const*> const& texts)
    {
        ClipboardStore::Clips clips;
        for (auto text : texts)
            clips.push_back(ClipboardItem::create({{PasteboardType::string, QByteArray(text)}}, QString::fromLatin1(text), std::nullopt));
        auto path = desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune/ClipHistory.json");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ClipboardStore::encodeHistory(clips));
        ASSERT_TRUE(file.commit());
    }
    void setSettings(std::vector<std::pair<QString, QVariant>> const& values) { ASSERT_TRUE(InputDesktop::writeSettings(values)); }
    XServerFixture::Result xdotool(QStringList const& arguments) { return desktop->xdotool(arguments); }
    void key(QString const& keys) { xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}); }

    QStringList visibleWindows(QStringList const& how)
    {
        auto r = xdotool(QStringList {QStringLiteral("search"), QStringLiteral("--onlyvisible")} + how);
        QStringList ids;
        for (auto const& line : r.out.split('\n'))
            if (!line.trimmed().isEmpty())
                ids << QString::fromLatin1(line.trimmed());
        return ids;
    }
    QStringList historyWindows() { return visibleWindows({QStringLiteral("--name"), QStringLiteral("^Clip History$")}); }
    // The client area in root coordinates, as the X server has it.
    Geometry geometry(QString const& window)
    {
        auto r = desktop->x->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        Geometry g;
        for (auto const& line : r.out.split('\n')) {
            auto parts = line.trimmed().split(':');
            if (parts.size() != 2)
                continue;
            int value = parts[1].trimmed().toInt();
            if (parts[0] == "Absolute upper-left X")
                g.x = value;
            else if (parts[0] == "Absolute upper-left Y")
                g.y = value;
            else if (parts[0] == "Width")
                g.width = value;
            else if (parts[0] == "Height")
                g.height = value;
        }
        return g;
    }
    // The window with the window manager's decorations.
    QRect frame(QString const& window)
    {
        auto r = desktop->x->run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
        auto values = r.out.mid(r.out.indexOf('=') + 1).split(',');
        auto extent = [&](int i) { return values.size() == 4 ? values[i].trimmed().toInt() : 0; };
        return geometry(window).rect().adjusted(-extent(0), -extent(2), extent(1), extent(3));
    }
    // The drawer: Orlune's visible window of the drawer's width.
    std::optional<Geometry> drawer()
    {
        for (auto const& id : visibleWindows({QStringLiteral("--classname"), QStringLiteral("^orlune$")})) {
            auto g = geometry(id);
            if (g.width == 250)
                return g;
        }
        return std::nullopt;
    }
    std::optional<QString> showHistoryBrowser()
    {
        key(QStringLiteral("super+shift+h"));
        std::optional<QString> shown;
        XServerFixture::waitUntil([&] {
            auto ids = historyWindows();
            if (ids.size() == 1 && desktop->activeWindow() == ids[0].toULong())
                shown = ids[0];
            return shown.has_value();
        }, 10s);
        return shown;
    }
    QPoint rowPoint(QString const& window, int row, int x = 120)
    {
        auto g = geometry(window);
        return {g.x + x, g.y + 1 + row * rowHeight + rowHeight / 2};
    }
    void mouseTo(QPoint at) { xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}); }
    void clickAt(QPoint at, int repeat = 1)
    {
        mouseTo(at);
        QStringList args {QStringLiteral("click")};
        if (repeat > 1)
            args << QStringLiteral("--repeat") << QString::number(repeat) << QStringLiteral("--delay") << QStringLiteral("80");
        xdotool(args << QStringLiteral("1"));
    }
    // A text field in front, then the history browser shown over it; the browser's window.
    std::optional<QString> browserOver(QString const& title, std::optional<InputDesktop::Receiver>& receiver)
    {
        receiver = desktop->startReceiver(title);
        return receiver ? showHistoryBrowser() : std::nullopt;
    }
    // What the field holds once the expected paste went back to it.
    std::optional<QString> pastedInto(InputDesktop::Receiver const& receiver, QString const& expected)
    {
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->activeWindow() == receiver.window; }, 5s));
        EXPECT_TRUE(desktop->waitForText(receiver, expected));
        return desktop->finish(receiver);
    }
    void screenshot(QString const& name)
    {
        EXPECT_TRUE(desktop->screenshot(name)) << name.toStdString();
    }
    // What xprop says of a window's property, after the "=" (or ":").
    QString property(QString const& window, char const* name)
    {
        auto r = desktop->x->run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QString::fromLatin1(name)});
        auto text = QString::fromUtf8(r.out).trimmed();
        auto at = text.indexOf(QRegularExpression(QStringLiteral("[=:]")));
        return at < 0 ? QString() : text.mid(at + 1).trimmed();
    }
    // "Normal" or "Iconic" while the window manager manages the window.
    QString wmState(QString const& window)
    {
        auto state = property(window, "WM_STATE");
        auto at = state.indexOf(QStringLiteral("window state: "));
        return at < 0 ? QString() : state.mid(at + 14).section(u'\n', 0, 0).trimmed();
    }
    // Both of the window's titles, as the window manager reads them.
    std::string titles(QString const& window)
    {
        return (property(window, "_NET_WM_NAME") + QStringLiteral(" | ") + property(window, "WM_NAME")).toStdString();
    }
};

TEST_F(BrowserWindowE2E, HotkeysShowAndToggleOneWindowWhoseDrawerFollowsThePointerAndWhoseGeometryIsKept)
{
    setSettings({{QStringLiteral("ClipPaletteOnHotKey"), true}});
    QRect moved;
    {
        OrluneProcess orlune;
        ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
        std::optional<InputDesktop::Receiver> receiver;
        auto window = browserOver(QStringLiteral("Paste here"), receiver);
        ASSERT_TRUE(window) << orlune.output().toStdString();
        auto g = geometry(*window);
        EXPECT_GE(g.width, 245);
        EXPECT_GE(g.height, 340);
        screenshot(QStringLiteral("history-browser-light"));

        // Super (the Control of the rows) turns every badge into a trash can, seen globally.
        auto badge = rowPoint(*window, 0, 14);
        auto badgePixels = [&] { return desktop->grabRect(QRect(badge - QPoint(8, 6), QSize(16, 12))); };
        auto pasteBadge = badgePixels();
        xdotool({QStringLiteral("keydown"), QStringLiteral("super")});
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return badgePixels() != pasteBadge; }, 3s)) << "the badges switch";
        screenshot(QStringLiteral("history-browser-control-light"));
        xdotool({QStringLiteral("keyup"), QStringLiteral("super")});
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return badgePixels() == pasteBadge; }, 3s)) << "and back";

        // With the field in front again, a second press brings the same window back.
        ASSERT_TRUE(desktop->bringToFront(*receiver));
        key(QStringLiteral("super+shift+h"));
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->activeWindow() == window->toULong(); }, 5s));
        EXPECT_EQ(historyWindows(), QStringList {*window}) << "a second press keeps the same window";

        // A real click opens the drawer at the window's left edge, after the double-click wait.
        clickAt(rowPoint(*window, 1));
        auto f = frame(*window);
        // Until the slide has ended: the drawer touches the window's left edge.
        ASSERT_TRUE(XServerFixture::waitUntil([&] {
            auto shown = drawer();
            return shown && shown->x + shown->width == f.x();
        }, 5s)) << "no drawer";
        auto d = drawer();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->x + d->width, f.x()) << "touches the left edge";
        EXPECT_NEAR(d->y + d->height / 2.0, f.y() + f.height() / 2.0, 1) << "centred on the window";
        EXPECT_EQ(d->height, static_cast<int>(std::lround(f.height() * 0.9)));
        screenshot(QStringLiteral("history-browser-drawer-light"));

        // With the drawer open, the row under the pointer is shown in it.
        auto drawerPixels = [&] { return desktop->grabRect(QRect(d->x, d->y, d->width, d->height)); };
        auto showingBeta = drawerPixels();
        mouseTo(rowPoint(*window, 3));
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return drawerPixels() != showingBeta; }, 3s)) << "hovering follows";
        mouseTo(rowPoint(*window, 1));
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return drawerPixels() == showingBeta; }, 3s)) << "and comes back";

        mouseTo({1200, 760});
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return !drawer(); }, 5s)) << "leaving both closes the drawer";

        xdotool({QStringLiteral("windowmove"), *window, QStringLiteral("500"), QStringLiteral("150")});
        xdotool({QStringLiteral("windowsize"), *window, QStringLiteral("320"), QStringLiteral("420")});
        XServerFixture::waitUntil([&] { return geometry(*window).width == 320; }, 5s);
        moved = geometry(*window).rect();

        key(QStringLiteral("ctrl+alt+super+v"));
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return historyWindows().isEmpty(); }, 5s)) << "the toggle closes it";
        orlune.process().terminate();
        ASSERT_TRUE(orlune.waitUntilFinished());
    }
    OrluneProcess restarted;
    ASSERT_TRUE(restarted.waitUntilStarted()) << restarted.output().toStdString();
    std::optional<InputDesktop::Receiver> receiver;
    auto window = browserOver(QStringLiteral("Again"), receiver);
    ASSERT_TRUE(window);
    EXPECT_EQ(geometry(*window).rect(), moved) << "the geometry survives a restart";
}

// Up and Down move the highlight after a click on the toolbar's "C" has taken the focus.
// Minimized, a browser comes back as it was left with its toggle's hotkey or its trigger
// icon's click, which close it once it shows.
TEST_F(BrowserWindowE2E, ArrowsWorkAfterAToolbarClickAndTheTogglesRestoreAMinimizedBrowser)
{
    std::vector<QByteArray> texts;
    for (int i = 1; i <= 40; ++i)
        texts.push_back("clip " + QByteArray::number(i));
    std::vector<char const*> pointers;
    for (auto const& text : texts)
        pointers.push_back(text.constData());
    saveHistory(pointers);
    setSettings({{QStringLiteral("ClipPaletteOnHotKey"), true}, {QStringLiteral("MouseClickToOpen"), true},
        {QStringLiteral("OpenOnShiftMouse"), false}});
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto window = showHistoryBrowser();
    ASSERT_TRUE(window) << orlune.output().toStdString();
    EXPECT_EQ(titles(*window), R"("Clip History" | "Clip History")") << "the catalogue's title alone";
    // This desktop has no tray: the window that says so is titled with its own text too.
    auto noTray = visibleWindows({QStringLiteral("--name"), QStringLiteral("^Orlune is running$")});
    ASSERT_EQ(noTray.size(), 1);
    EXPECT_EQ(titles(noTray.front()), R"("Orlune is running" | "Orlune is running")");

    auto g = geometry(*window);
    QPoint away(1200, 780);
    QRect rows(g.x, g.y + 2, g.width - 20, g.height - 50);
    QRect firstRow(g.x + 20, g.y + 2, g.width - 40, rowHeight - 2);
    clickAt({g.x + 15, g.y + g.height - 17});
    mouseTo(away);
    auto untouched = desktop->grabRect(rows);
    auto topBefore = desktop->grabRect(firstRow);
    key(QStringLiteral("Down"));
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->grabRect(rows) != untouched; }, 3s)) << "the first row lights up";
    QStringList downs;
    for (int i = 0; i < 30; ++i)
        downs << QStringLiteral("Down");
    xdotool(QStringList {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")} + downs);
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->grabRect(firstRow) != topBefore; }, 3s)) << "the list scrolls";
    screenshot(QStringLiteral("history-browser-arrows-after-toolbar-light"));

    // Minimized with the 31st row lit, then the toggle: the same window, as it was. The
    // picture is taken once the keys have all been handled (it holds still).
    QImage left;
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        auto now = desktop->grabRect(rows);
        bool still = now == left && XServerFixture::holdsFor([&] { return desktop->grabRect(rows) == now; }, 300ms);
        left = now;
        return still;
    }, 10s));
    xdotool({QStringLiteral("windowminimize"), *window});
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return wmState(*window) == QStringLiteral("Iconic"); }, 10s)) << wmState(*window).toStdString();
    key(QStringLiteral("ctrl+alt+super+v"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        return wmState(*window) == QStringLiteral("Normal") && desktop->activeWindow() == window->toULong();
    }, 10s)) << "restored and in front: " << wmState(*window).toStdString();
    EXPECT_EQ(historyWindows(), QStringList {*window});
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->grabRect(rows) == left; }, 5s)) << "selection and scroll kept";
    key(QStringLiteral("ctrl+alt+super+v"));
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return historyWindows().isEmpty(); }, 5s)) << "the toggle closes a shown window";

    // The archive browser and its trigger icon's click.
    key(QStringLiteral("super+shift+a"));
    auto archives = [&] { return visibleWindows({QStringLiteral("--name"), QStringLiteral("^Clip Archive$")}); };
    // In front, as the user sees it come: a window minimized then must stay so until asked.
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        auto shown = archives();
        return shown.size() == 1 && desktop->activeWindow() == shown.front().toULong();
    }, 10s));
    auto archive = archives().front();
    EXPECT_EQ(titles(archive), R"("Clip Archive" | "Clip Archive")");
    auto icons = visibleWindows({QStringLiteral("--name"), QStringLiteral("^A$")});
    ASSERT_EQ(icons.size(), 1);
    auto icon = geometry(icons.front()).rect().center();
    xdotool({QStringLiteral("windowminimize"), archive});
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return wmState(archive) == QStringLiteral("Iconic"); }, 10s));
    clickAt(icon);
    mouseTo(away);
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return wmState(archive) == QStringLiteral("Normal"); }, 10s)) << wmState(archive).toStdString();
    EXPECT_EQ(archives(), QStringList {archive}) << "the same window";
    clickAt(icon);
    mouseTo(away);
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return archives().isEmpty(); }, 5s)) << "the click closes a shown window";
    orlune.process().terminate();
    EXPECT_TRUE(orlune.waitUntilFinished());
}

TEST_F(BrowserWindowE2E, DoubleClickOrBadgePastesIntoTheApplicationInFront)
{
    setSettings({{QStringLiteral("editorOnDoubleClick"), 1}});
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    std::optional<InputDesktop::Receiver> receiver;
    auto window = browserOver(QStringLiteral("Paste here"), receiver);
    ASSERT_TRUE(window);
    clickAt(rowPoint(*window, 2), 2);
    EXPECT_EQ(pastedInto(*receiver, QStringLiteral("gamma")), QStringLiteral("gamma"));

    // The "P" badge pastes with a single click.
    window = browserOver(QStringLiteral("Badge"), receiver);
    ASSERT_TRUE(window);
    clickAt(rowPoint(*window, 3, 14));
    EXPECT_EQ(pastedInto(*receiver, QStringLiteral("delta")), QStringLiteral("delta"));
}

TEST_F(BrowserWindowE2E, DoubleClickOpensTheClipInTheTextEditorWithoutRecordingACopy)
{
    // A text editor of our own: it copies the file it is given next to the test's folders.
    auto opened = desktop->x->home() + QStringLiteral("/opened.txt");
    auto script = desktop->x->home() + QStringLiteral("/record-editor.sh");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ncp \"$1\" \"" + opened.toUtf8() + ".part\" && mv \"" + opened.toUtf8() + ".part\" \"" + opened.toUtf8() + "\"\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    auto applications = desktop->x->dataHome() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    {
        QFile entry(applications + QStringLiteral("/recorder.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.toUtf8() + " %f\nMimeType=text/plain;\n");
        QDir().mkpath(desktop->x->configHome());
        QFile list(desktop->x->configHome() + QStringLiteral("/mimeapps.list"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\ntext/plain=recorder.desktop\n");
    }
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    std::optional<InputDesktop::Receiver> receiver;
    auto window = browserOver(QStringLiteral("Front"), receiver);
    ASSERT_TRUE(window);
    clickAt(rowPoint(*window, 1), 2);
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return QFileInfo::exists(opened); }, 10s)) << orlune.output().toStdString();
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("beta"));
    // A copy made after the editor opened is recorded after anything the editor's road put
    // on the clipboard: once it is saved, the history shows whether there was anything.
    auto savedHistory = [&] {
        QFile saved(desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"));
        return saved.open(QIODevice::ReadOnly) ? ClipboardStore::readHistory(saved.readAll()) : ClipboardStore::Clips {};
    };
    ASSERT_TRUE(desktop->x->offerWithXclip("marker", QStringLiteral("UTF8_STRING")));
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        auto clips = savedHistory();
        return !clips.empty() && clips[0]->menuTitle == QStringLiteral("marker");
    }, 10s)) << orlune.output().toStdString();
    EXPECT_EQ(savedHistory().size(), 5u) << "the clipboard was not used, so only the marker was recorded";
    orlune.process().terminate();
    ASSERT_TRUE(orlune.waitUntilFinished());
    EXPECT_TRUE(QDir(desktop->x->runtimeDir() + QStringLiteral("/orlune-clips")).isEmpty(QDir::Files))
        << "the editor's files go at quit";
}

// The history drawer on a history of texts, a picture and a locked clip, with an active
// archive "Home": its hotkey menu moves a clip into slot B, which Ctrl+V, B then pastes.
TEST_F(BrowserWindowE2E, TheDrawersHotkeyMenuGivesAClipASlotThatCtrlVPastes)
{
    constexpr std::int64_t slotB = 11;
    auto text = [](char const* t) { return ClipboardItem::create({{PasteboardType::string, QByteArray(t)}}, QString::fromLatin1(t), std::nullopt); };
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    auto locked = text("a locked clip, kept while the rest go");
    locked->isLocked = true;
    ClipboardStore::Clips history {text("alpha"), text("beta"),
        ClipboardItem::create({{QStringLiteral("image/png"), png}}, QStringLiteral("Image"), std::nullopt), locked, text("delta")};
    auto store = desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune");
    QDir().mkpath(store + QStringLiteral("/ClipSets"));
    auto write = [](QString const& path, QByteArray const& bytes) {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    };
    ASSERT_TRUE(write(store + QStringLiteral("/ClipHistory.json"), ClipboardStore::encodeHistory(history)));
    ASSERT_TRUE(write(store + QStringLiteral("/ClipSets/home.json"),
        ClipboardStore::encodeClipSet(*ClipSet::create(QStringLiteral("Home"), {text("home text")}))));
    setSettings({{QStringLiteral("ClipPaletteOnHotKey"), true}, {QStringLiteral("LastClipSet"), QStringLiteral("Home")}});
    auto savedHome = [&]() -> ClipboardStore::Clips {
        QFile file(store + QStringLiteral("/ClipSets/home.json"));
        try {
            return file.open(QIODevice::ReadOnly) ? ClipboardStore::readClipSet(file.readAll())->clips() : ClipboardStore::Clips {};
        } catch (...) {
            return {};
        }
    };

    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    std::optional<InputDesktop::Receiver> receiver;
    auto window = browserOver(QStringLiteral("Paste here"), receiver);
    ASSERT_TRUE(window) << orlune.output().toStdString();
    clickAt(rowPoint(*window, 1));
    auto f = frame(*window);
    std::optional<Geometry> d;
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        d = drawer();
        return d && d->x + d->width == f.x();
    }, 5s)) << "no drawer";
    auto at = [&](int x, int y) { return QPoint(d->x + x, y >= 0 ? d->y + y : d->y + d->height + y); };
    auto drawerPixels = [&] { return desktop->grabRect(d->rect()); };
    screenshot(QStringLiteral("history-drawer-text-light"));

    // Each menu of the action bar, open.
    struct Menu {
        char const* name;
        int x;
    };
    for (auto menu : {Menu {"tools", 47}, Menu {"types", 203}}) {
        auto before = desktop->grabRect();
        clickAt(at(menu.x, -35));
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->grabRect() != before; }, 3s)) << menu.name;
        screenshot(QStringLiteral("history-drawer-%1-menu-light").arg(QLatin1String(menu.name)));
        key(QStringLiteral("Escape"));
    }

    // The open drawer shows the row under the pointer: the picture, the locked clip, then
    // beta again. A click would not do: its tap lands a double-click wait later, and on the
    // row the pointer has already chosen it closes the drawer.
    auto showRow = [&](int row) {
        auto before = drawerPixels();
        mouseTo(rowPoint(*window, row));
        QImage last;
        // Changed, then settled.
        return XServerFixture::waitUntil([&] {
            auto now = drawerPixels();
            bool settled = now != before && now == last;
            last = now;
            return settled;
        }, 5s);
    };
    for (auto [row, name] : {std::pair {2, "picture"}, std::pair {3, "locked"}}) {
        EXPECT_TRUE(showRow(row)) << name;
        screenshot(QStringLiteral("history-drawer-%1-light").arg(QLatin1String(name)));
    }

    // On beta: apply the first free slot, copy to the history, then slots 0 to 9, A and B.
    ASSERT_TRUE(showRow(1));
    // The menu opens above its button: wait for it there, not for the button's pressed look.
    auto aboveButton = [&] { return desktop->grabRect(QRect(at(80, -35 - 16 - 60), QSize(100, 40))); };
    // What shows there once the drawer has stopped drawing.
    auto settledAbove = [&] {
        QImage last, now = aboveButton();
        XServerFixture::waitUntil([&] {
            last = now;
            now = aboveButton();
            return now == last;
        }, 3s);
        return now;
    };
    auto before = settledAbove();
    clickAt(at(99, -35));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return aboveButton() != before; }, 5s)) << "no hotkey menu";
    screenshot(QStringLiteral("history-drawer-hotkey-menu-light"));
    for (int i = 0; i < 14; ++i)
        key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        auto clips = savedHome();
        return clips.size() == 2 && clips[0]->menuTitle == QStringLiteral("beta") && clips[0]->hotkeyID == slotB;
    }, 5s)) << orlune.output().toStdString();
    auto savedTitles = [&] {
        QFile saved(store + QStringLiteral("/ClipHistory.json"));
        QStringList titles;
        if (saved.open(QIODevice::ReadOnly))
            for (auto const& clip : ClipboardStore::readHistory(saved.readAll()))
                titles << clip->menuTitle;
        return titles;
    };
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return savedTitles().size() == 4 && !savedTitles().contains(QStringLiteral("beta")); }, 5s))
        << "moved out of the saved history";

    // Ctrl+V, then B with Ctrl still held, pastes it into the field.
    ASSERT_TRUE(desktop->bringToFront(*receiver));
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    xdotool({QStringLiteral("key"), QStringLiteral("v")});
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return desktop->keyTaken("b"); })) << "Ctrl+V listens for a slot key";
    xdotool({QStringLiteral("key"), QStringLiteral("b")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("beta")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("beta"));
    orlune.process().terminate();
    ASSERT_TRUE(orlune.waitUntilFinished());
}

// The archive browser over two saved archives, "Home" (active) and "Old", whose clip
// already holds the slot of the B key.
struct ArchiveBrowserE2E : BrowserWindowE2E {
    static constexpr std::int64_t slotB = 11;

    void SetUp() override
    {
        BrowserWindowE2E::SetUp();
        if (IsSkipped())
            return;
        auto old = ClipboardItem::create({{PasteboardType::string, QByteArray("old text")}}, QStringLiteral("old text"), std::nullopt);
        old->hotkeyID = slotB;
        // Read in the order of their file names: Home first.
        saveArchive(*ClipSet::create(QStringLiteral("Home"),
            {ClipboardItem::create({{PasteboardType::string, QByteArray("home text")}}, QStringLiteral("home text"), std::nullopt)}),
            QStringLiteral("1-home.json"));
        saveArchive(*ClipSet::create(QStringLiteral("Old"), {old}), QStringLiteral("2-old.json"));
        setSettings({{QStringLiteral("LastClipSet"), QStringLiteral("Home")}});
    }
    void saveArchive(ClipSet const& set, QString const& fileName)
    {
        QDir().mkpath(storeFolder() + QStringLiteral("/ClipSets"));
        QSaveFile file(storeFolder() + QStringLiteral("/ClipSets/") + fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ClipboardStore::encodeClipSet(set));
        ASSERT_TRUE(file.commit());
    }
    QString storeFolder() const { return desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune"); }
    // The saved archives by name.
    std::map<QString, std::shared_ptr<ClipSet>> savedArchives() const
    {
        std::map<QString, std::shared_ptr<ClipSet>> found;
        QDir folder(storeFolder() + QStringLiteral("/ClipSets"));
        for (auto const& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            try {
                auto set = ClipboardStore::readClipSet(file.readAll());
                found[set->name()] = set;
            } catch (...) {
            }
        }
        return found;
    }
    std::optional<QString> showArchiveBrowser()
    {
        key(QStringLiteral("super+shift+a"));
        std::optional<QString> shown;
        XServerFixture::waitUntil([&] {
            auto ids = visibleWindows({QStringLiteral("--name"), QStringLiteral("^Clip Archive$")});
            if (ids.size() == 1 && desktop->activeWindow() == ids[0].toULong())
                shown = ids[0];
            return shown.has_value();
        }, 10s);
        return shown;
    }
    // Until the drawer has slid out all the way to the window's left edge.
    std::optional<Geometry> openedDrawer(QString const& window)
    {
        auto f = frame(window);
        std::optional<Geometry> found;
        bool opened = XServerFixture::waitUntil([&] {
            found = drawer();
            return found && found->x + found->width == f.x();
        }, 5s);
        return opened ? found : std::nullopt;
    }
    void keyDown(QString const& name) { xdotool({QStringLiteral("keydown"), name}); }
    void keyUp(QString const& name) { xdotool({QStringLiteral("keyup"), name}); }
    // Ctrl+V, then B with Ctrl still held: the clip in slot B of the active archive.
    void pasteSlotB(InputDesktop::Receiver const& receiver)
    {
        ASSERT_TRUE(desktop->bringToFront(receiver));
        auto listening = [&] { return desktop->keyTaken("b"); };
        keyDown(QStringLiteral("ctrl"));
        xdotool({QStringLiteral("key"), QStringLiteral("v")});
        ASSERT_TRUE(XServerFixture::waitUntil(listening)) << "Ctrl+V listens for a slot key";
        xdotool({QStringLiteral("key"), QStringLiteral("b")});
        keyUp(QStringLiteral("ctrl"));
    }
};

TEST_F(ArchiveBrowserE2E, ADrawerSlotPastesWithCtrlVAndSwitchingArchivesChangesIt)
{
    setSettings({{QStringLiteral("ClipPaletteOnHotKey"), true}});
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    std::optional<InputDesktop::Receiver> receiver = desktop->startReceiver(QStringLiteral("Paste here"));
    ASSERT_TRUE(receiver);
    auto window = showArchiveBrowser();
    ASSERT_TRUE(window) << orlune.output().toStdString();
    screenshot(QStringLiteral("archive-browser-light"));

    // The row opens the drawer on its clip.
    clickAt(rowPoint(*window, 0));
    auto d = openedDrawer(*window);
    ASSERT_TRUE(d) << "no drawer";
    auto at = [&](int x, int y) { return QPoint(d->x + x, y >= 0 ? d->y + y : d->y + d->height + y); };
    // A click on a tab or an archive changes what the drawer shows: the next click waits for
    // it, as a user's eyes would.
    auto clickInDrawer = [&](int x, int y) {
        auto before = desktop->grabRect(d->rect());
        clickAt(at(x, y));
        return desktop->stillPicture(d->rect(), [&](QImage const& now) { return now != before; }).has_value();
    };
    // It opens on its archive list (OpenInPreview is off).
    EXPECT_TRUE(desktop->stillPicture(d->rect()));
    screenshot(QStringLiteral("archive-browser-drawer-light"));

    // Plus opens the sheet; its name is checked while typing and saved with the rest.
    clickAt(at(39, -39));
    auto sheets = [&] { return visibleWindows({QStringLiteral("--name"), QStringLiteral("^Name the new archive$")}); };
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return sheets().size() == 1; }, 5s)) << "no sheet";
    xdotool({QStringLiteral("type"), QStringLiteral("old")});
    screenshot(QStringLiteral("archive-browser-sheet-light"));
    key(QStringLiteral("ctrl+a"));
    xdotool({QStringLiteral("type"), QStringLiteral("  Work")});
    key(QStringLiteral("Return"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return savedArchives().count(QStringLiteral("Work")) == 1; }, 5s))
        << orlune.output().toStdString();
    // The sheet goes in the same turn that saves the archive; the server hears of it after.
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return sheets().isEmpty(); }, 5s)) << "the sheet closed";
    // Work, new and active, holds none of the clips: the Preview tab shows none.
    ASSERT_TRUE(clickInDrawer(53, 31)) << "the Preview tab";
    screenshot(QStringLiteral("archive-browser-preview-of-another-archive-light"));
    ASSERT_TRUE(clickInDrawer(123, 30)) << "the Archive tab";

    // Back to Home, whose clip takes a slot from the Preview tab's hotkey menu with the mouse:
    // the menu opens above its button, inside the drawer, which stays open after the pick.
    ASSERT_TRUE(clickInDrawer(60, 60)) << "Home";
    ASSERT_TRUE(clickInDrawer(53, 31)) << "the Preview tab";
    screenshot(QStringLiteral("archive-browser-preview-light"));
    auto slotOfHome = [&]() -> std::int64_t {
        auto archives = savedArchives();
        auto home = archives.find(QStringLiteral("Home"));
        return home == archives.end() || home->second->clips().empty() ? -2 : home->second->clips()[0]->hotkeyID;
    };
    // The menu opens above its button: wait for it there, not for the button's pressed look.
    auto aboveButton = [&] { return desktop->grabRect(QRect(at(80, -35 - 16 - 60), QSize(100, 40))); };
    // What shows there once the drawer has stopped drawing.
    auto settledAbove = [&] {
        QImage last, now = aboveButton();
        XServerFixture::waitUntil([&] {
            last = now;
            now = aboveButton();
            return now == last;
        }, 3s);
        return now;
    };
    auto closedMenu = settledAbove();
    clickAt(at(96, -35));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return aboveButton() != closedMenu; }, 5s)) << "no hotkey menu";
    screenshot(QStringLiteral("archive-browser-hotkey-menu-light"));
    // The lowest row in sight, just above the button.
    clickAt(at(96, -35 - 16 - 12));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return slotOfHome() >= 0; }, 5s)) << slotOfHome();
    auto picked = slotOfHome();
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return drawer().has_value(); }, 1s)) << "the drawer stays open after a pick" << orlune.output().toStdString();

    // Then slot B: apply the first free slot, copy to the history, then into the column of
    // free slots: 0 to 9, A and B, less the one the clip holds.
    if (picked != slotB) {
        closedMenu = settledAbove();
        clickAt(at(96, -35));
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return aboveButton() != closedMenu; }, 5s)) << "no hotkey menu";
        int downs = picked < slotB ? 13 : 14;
        for (int i = 0; i < downs; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return slotOfHome() == slotB; }, 5s)) << slotOfHome();
    // Done with the drawer: the pointer leaves both windows and the drawer closes. Left open, the
    // next click on its row would close it (a click on the selected row with the drawer open does).
    auto outside = frame(*window);
    mouseTo(QPoint(outside.right() + 20, outside.center().y()));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !drawer(); }, 5s)) << "the drawer closes";

    pasteSlotB(*receiver);
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("home text")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("home text"));

    // Switching to Old gives slot B to its clip.
    receiver = desktop->startReceiver(QStringLiteral("Again"));
    ASSERT_TRUE(receiver);
    window = showArchiveBrowser();
    ASSERT_TRUE(window);
    auto firstRow = [&] { return desktop->grabRect(QRect(rowPoint(*window, 0, 40) - QPoint(0, 5), QSize(120, 10))); };
    auto homeRow = firstRow();
    // The row opens the drawer on its archive list (the tab it opens on while OpenInPreview is
    // off), where Old is chosen.
    clickAt(rowPoint(*window, 0));
    d = openedDrawer(*window);
    ASSERT_TRUE(d) << "no drawer";
    clickAt(at(60, 78));
    bool switched = XServerFixture::waitUntil([&] { return firstRow() != homeRow; }, 5s);
    if (!switched)
        screenshot(QStringLiteral("archive-browser-switch-failed"));
    ASSERT_TRUE(switched) << "the list shows Old";
    screenshot(QStringLiteral("archive-browser-switched-light"));
    pasteSlotB(*receiver);
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("old text")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("old text"));
    orlune.process().terminate();
    ASSERT_TRUE(orlune.waitUntilFinished());
}

}