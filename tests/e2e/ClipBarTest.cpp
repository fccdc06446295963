#include "InputDesktop.h"
#include "OrluneProcess.h"

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "store/ClipboardStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

void settle(std::chrono::milliseconds time)
{
    XServerFixture::waitUntil([] { return false; }, time);
}

std::shared_ptr<ClipboardItem> textClip(QString const& text, std::int64_t slot = -1)
{
    auto clip = ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
    clip->hotkeyID = slot;
    return clip;
}

// The whole screen of the private server, saved for a person to look at.
void saveScreenshot(QByteArray const& display, QString const& name)
{
    int screenNumber = 0;
    auto* connection = xcb_connect(display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        ADD_FAILURE() << "no connection for the screenshot";
        return;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
        screen->height_in_pixels, ~0u);
    auto* reply = xcb_get_image_reply(connection, cookie, nullptr);
    if (reply) {
        QImage image(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32);
        QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
        image.copy().save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/clip-bar-%1.png").arg(name));
        free(reply);
    }
    xcb_disconnect(connection);
}

struct ClipBar : OrluneDesktopTest {
    // Saved clips as a previous run left them: the history (newest first) and one active archive.
    void seedStore(QStringList const& history, std::vector<std::pair<QString, std::int64_t>> const& archive = {})
    {
        ClipboardStore::Clips clips;
        for (auto const& text : history)
            clips.push_back(textClip(text));
        write(storeFile(QStringLiteral("ClipHistory.json")), ClipboardStore::encodeHistory(clips));
        auto set = ClipSet::create(QStringLiteral("Work"));
        ClipboardStore::Clips archived;
        for (auto const& [text, slot] : archive)
            archived.push_back(textClip(text, slot));
        set->clips = archived;
        write(storeFile(QStringLiteral("ClipSets/") + ClipboardStore::defaultArchiveFileName(set->id())), ClipboardStore::encodeClipSet(*set));
        write(storeFile(QStringLiteral("metadata.json")), ClipboardStore::encodeMetadata({QStringLiteral("Work"), QDateTime::currentDateTimeUtc()}));
        MainBundle bundle;
        QSettingsUserDefaults defaults(QSettingsUserDefaults::standardFilePath(bundle));
        defaults.setObject(QStringLiteral("Work"), QStringLiteral("lastClipSet"));
        ASSERT_TRUE(defaults.synchronize());
    }
    // Orlune started over the saved clips, with a text field in front to paste into.
    void startWithField()
    {
        orlune.emplace();
        ASSERT_TRUE(orlune->waitUntilStarted()) << orlune->output().toStdString();
        receiver = desktop->startReceiver(QStringLiteral("Paste here"));
        ASSERT_TRUE(receiver);
    }
    // Ctrl held, then V twice.
    void openByGesture()
    {
        keyDown(QStringLiteral("ctrl"));
        key(QStringLiteral("v"));
        key(QStringLiteral("v"));
        ASSERT_TRUE(waitForBar(true)) << orlune->output().toStdString();
    }
    void xdotool(QStringList const& arguments) { desktop->xdotool(arguments); }
    void key(QString const& name) { xdotool({QStringLiteral("key"), name}); }
    void keyDown(QString const& name) { xdotool({QStringLiteral("keydown"), name}); }
    void keyUp(QString const& name) { xdotool({QStringLiteral("keyup"), name}); }

    QByteArray barWindow()
    {
        auto r = desktop->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^orlune-clip-bar$")});
        return r.out.split('\n').value(0).trimmed();
    }
    bool waitForBar(bool shown)
    {
        return XServerFixture::waitUntil([&] { return barWindow().isEmpty() != shown; }, 5s);
    }
    // Position and size as xdotool reports them.
    QRect barGeometry()
    {
        auto r = desktop->xdotool({QStringLiteral("getwindowgeometry"), QString::fromLatin1(barWindow())}).out;
        QRegularExpression position(QStringLiteral(R"(Position: (\d+),(\d+))"));
        QRegularExpression geometry(QStringLiteral(R"(Geometry: (\d+)x(\d+))"));
        auto p = position.match(QString::fromLatin1(r));
        auto g = geometry.match(QString::fromLatin1(r));
        if (!p.hasMatch() || !g.hasMatch())
            return {};
        return QRect(p.captured(1).toInt(), p.captured(2).toInt(), g.captured(1).toInt(), g.captured(2).toInt());
    }

    std::optional<OrluneProcess> orlune;
    std::optional<InputDesktop::Receiver> receiver;
};

QStringList twelveClips()
{
    QStringList texts;
    for (int i = 12; i >= 1; --i)
        texts << QStringLiteral("clip %1").arg(i);
    return texts;
}

TEST_F(ClipBar, CtrlVVThenRightAndReleasePastesTheChosenClip)
{
    seedStore(twelveClips());
    ASSERT_NO_FATAL_FAILURE(startWithField());

    ASSERT_NO_FATAL_FAILURE(openByGesture());
    EXPECT_EQ(desktop->activeWindow(), receiver->window);
    // 205 points in from either side of the 1280-wide work area, flush with its top.
    EXPECT_EQ(barGeometry(), QRect(205, 0, 870, 210));
    settle(300ms);
    saveScreenshot(desktop->x->display(), QStringLiteral("at-rest"));
    key(QStringLiteral("Right"));
    settle(300ms);
    saveScreenshot(desktop->x->display(), QStringLiteral("keyboard-focused"));
    EXPECT_EQ(desktop->activeWindow(), receiver->window);
    keyUp(QStringLiteral("ctrl"));
    EXPECT_TRUE(waitForBar(false));
    settle(800ms);
    EXPECT_EQ(desktop->activeWindow(), receiver->window);
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("clip 11"));
}

TEST_F(ClipBar, CtrlCFlipsToTheArchiveAndReleasePastesItsLeftmostClip)
{
    seedStore({QStringLiteral("newest"), QStringLiteral("older")},
        {{QStringLiteral("second slot"), 1}, {QStringLiteral("no slot"), -1}, {QStringLiteral("first slot"), 0}});
    ASSERT_NO_FATAL_FAILURE(startWithField());

    ASSERT_NO_FATAL_FAILURE(openByGesture());
    // Let the bar settle first: a loaded machine may still be drawing it.
    settle(300ms);
    key(QStringLiteral("c"));
    settle(150ms);
    saveScreenshot(desktop->x->display(), QStringLiteral("mid-flip-desktop"));
    settle(1200ms);
    saveScreenshot(desktop->x->display(), QStringLiteral("archive-face"));
    keyUp(QStringLiteral("ctrl"));
    EXPECT_TRUE(waitForBar(false));
    settle(800ms);
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("first slot"));
}

TEST_F(ClipBar, ToggledBarStaysOnCtrlReleaseAndAClickPastesTheTile)
{
    seedStore(twelveClips());
    ASSERT_NO_FATAL_FAILURE(startWithField());

    key(QStringLiteral("super+shift+c"));
    ASSERT_TRUE(waitForBar(true)) << orlune->output().toStdString();
    keyDown(QStringLiteral("ctrl"));
    keyUp(QStringLiteral("ctrl"));
    settle(400ms);
    EXPECT_FALSE(barWindow().isEmpty());

    // The leftmost tile rests about 35 + 90 points into the bar, in its middle.
    auto bar = barGeometry();
    xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + 120), QString::number(bar.y() + 105)});
    settle(300ms);
    xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + 124), QString::number(bar.y() + 105)});
    settle(300ms);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    settle(800ms);
    EXPECT_EQ(desktop->activeWindow(), receiver->window);
    EXPECT_FALSE(barWindow().isEmpty());
    // More than 12 points away from where the keyboard left it, the pointer magnifies.
    xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + 430), QString::number(bar.y() + 150)});
    settle(200ms);
    xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + 445), QString::number(bar.y() + 150)});
    settle(300ms);
    saveScreenshot(desktop->x->display(), QStringLiteral("magnified-under-the-pointer"));
    key(QStringLiteral("super+shift+c"));
    EXPECT_TRUE(waitForBar(false));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("clip 12"));
}

TEST_F(ClipBar, TranslucentWithACompositor)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "xcompmgr missing";
    seedStore(twelveClips());
    MainBundle bundle;
    {
        QSettingsUserDefaults defaults(QSettingsUserDefaults::standardFilePath(bundle));
        defaults.setObject(0.6, QStringLiteral("AlphaValue"));
        ASSERT_TRUE(defaults.synchronize());
    }
    desktop->x->startBackground(QStringLiteral("xcompmgr"), {});
    settle(300ms);
    // Something behind the bar to show through it.
    auto backdrop = desktop->startReceiver(QStringLiteral("Behind the bar"));
    ASSERT_TRUE(backdrop);
    xdotool({QStringLiteral("windowmove"), QString::number(backdrop->window), QStringLiteral("300"), QStringLiteral("0")});
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    key(QStringLiteral("super+shift+c"));
    ASSERT_TRUE(waitForBar(true));
    settle(400ms);
    saveScreenshot(desktop->x->display(), QStringLiteral("translucent"));
    key(QStringLiteral("super+shift+c"));
    EXPECT_TRUE(waitForBar(false));
}

// A click on a tile while Ctrl is still held pastes it; only the user's own release of
// Ctrl ends the bar, not the Ctrl of the synthetic Ctrl+V. Needs the input monitors to
// tell the synthetic keys from the user's.
TEST_F(ClipBar, DISABLED_ClickWhileCtrlIsHeldPastesOnceAndKeepsTheBarUntilTheRelease)
{
    seedStore(twelveClips());
    ASSERT_NO_FATAL_FAILURE(startWithField());
    ASSERT_NO_FATAL_FAILURE(openByGesture());
    auto bar = barGeometry();
    xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + 120), QString::number(bar.y() + 105)});
    settle(200ms);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    settle(800ms);
    EXPECT_FALSE(barWindow().isEmpty());
    keyUp(QStringLiteral("ctrl"));
    EXPECT_TRUE(waitForBar(false));
    settle(800ms);
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("clip 12"));
}

}
