#include "InputDesktop.h"
#include "OrluneProcess.h"
#include "PictureClip.h"

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "store/ClipboardStore.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Drawn: a bar not yet painted shows one flat colour.
bool painted(QImage const& image)
{
    if (image.isNull())
        return false;
    auto middle = image.pixel(image.width() / 2, image.height() / 2);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != middle)
                return true;
    return false;
}

std::shared_ptr<ClipboardItem> textClip(QString const& text, std::int64_t slot = -1)
{
    auto clip = ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
    clip->hotkeyID = slot;
    return clip;
}

struct ClipBar : OrluneDesktopTest {
    // Saved clips as a previous run left them: the history (newest first) and one active archive.
    void seedStore(QStringList const& history, std::vector<std::pair<QString, std::int64_t>> const& archive = {})
    {
        ClipboardStore::Clips clips;
        for (auto const& text : history)
            clips.push_back(textClip(text));
        seedStore(clips, archive);
    }
    void seedStore(ClipboardStore::Clips const& clips, std::vector<std::pair<QString, std::int64_t>> const& archive = {})
    {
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
    // Orlune gives its Ctrl+V hotkey up to post a paste and takes it back a second later.
    bool waitUntilPasted()
    {
        return XServerFixture::waitUntil([&] { return !desktop->keyTaken("v"); }, 10s)
            && XServerFixture::waitUntil([&] { return desktop->keyTaken("v"); }, 10s);
    }
    QImage barImage()
    {
        auto bar = barGeometry();
        return bar.isEmpty() ? QImage() : desktop->grabRect(bar);
    }
    // Until the bar shows a painted picture, other than `before`, that has stopped changing
    // (the same over several frames: a turn or a magnification is done); that picture.
    QImage waitForStillBar(QImage const& before = {})
    {
        auto bar = barGeometry();
        auto still = bar.isEmpty() ? std::nullopt
                                   : desktop->stillPicture(bar, [&](QImage const& now) { return painted(now) && now != before; });
        EXPECT_TRUE(still) << "the bar did not come to rest";
        return still.value_or(QImage());
    }
    void screenshot(QString const& name) { EXPECT_TRUE(desktop->screenshot(QStringLiteral("clip-bar-") + name)); }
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
    auto atRest = waitForStillBar();
    screenshot(QStringLiteral("at-rest"));
    key(QStringLiteral("Right"));
    waitForStillBar(atRest);
    screenshot(QStringLiteral("keyboard-focused"));
    EXPECT_EQ(desktop->activeWindow(), receiver->window);
    keyUp(QStringLiteral("ctrl"));
    EXPECT_TRUE(waitForBar(false));
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("clip 11")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("clip 11"));
}

TEST_F(ClipBar, CtrlCFlipsToTheArchiveAndReleasePastesItsLeftmostClip)
{
    seedStore({QStringLiteral("newest"), QStringLiteral("older")},
        {{QStringLiteral("second slot"), 1}, {QStringLiteral("no slot"), -1}, {QStringLiteral("first slot"), 0}});
    ASSERT_NO_FATAL_FAILURE(startWithField());

    ASSERT_NO_FATAL_FAILURE(openByGesture());
    // Let the bar settle first: a loaded machine may still be drawing it.
    auto historyFace = waitForStillBar();
    key(QStringLiteral("c"));
    EXPECT_TRUE(XServerFixture::waitUntil([&] {
        auto now = barImage();
        return painted(now) && now != historyFace;
    })) << "the bar did not turn";
    screenshot(QStringLiteral("mid-flip-desktop"));
    waitForStillBar(historyFace);
    screenshot(QStringLiteral("archive-face"));
    keyUp(QStringLiteral("ctrl"));
    EXPECT_TRUE(waitForBar(false));
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("first slot")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("first slot"));
}

TEST_F(ClipBar, ToggledBarStaysOnCtrlReleaseAndAClickPastesTheTile)
{
    seedStore(twelveClips());
    ASSERT_NO_FATAL_FAILURE(startWithField());

    key(QStringLiteral("super+shift+c"));
    ASSERT_TRUE(waitForBar(true)) << orlune->output().toStdString();
    auto atRest = waitForStillBar();
    keyDown(QStringLiteral("ctrl"));
    keyUp(QStringLiteral("ctrl"));

    // Away from where the keyboard left it, the pointer magnifies; drawn, it is the sign
    // that the release before it has been seen too. The release reaches Orlune on another
    // connection than the pointer's motion, so a motion may still find the bar in keyboard
    // mode: the pointer moves on until the bar follows it, as a hand would. The bar samples
    // the pointer once a frame and the first place it sees only anchors the keyboard's focus,
    // so each try is a single move, to the other of two places 30 points apart: of moves in
    // quick succession it might see only the last, never far enough from its anchor.
    auto bar = barGeometry();
    for (int step = 0; step < 6; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + (step % 2 ? 460 : 430)), QString::number(bar.y() + 150)});
        if (XServerFixture::waitUntil([&] { return barImage() != atRest; }, 1s))
            break;
    }
    waitForStillBar(atRest);
    screenshot(QStringLiteral("magnified-under-the-pointer"));
    EXPECT_FALSE(barWindow().isEmpty());

    // The leftmost tile rests about 35 + 90 points into the bar, in its middle.
    xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + 120), QString::number(bar.y() + 105)});
    xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + 124), QString::number(bar.y() + 105)});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_EQ(desktop->activeWindow(), receiver->window);
    EXPECT_FALSE(barWindow().isEmpty());
    key(QStringLiteral("super+shift+c"));
    EXPECT_TRUE(waitForBar(false));
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("clip 12")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("clip 12"));
}

TEST_F(ClipBar, PicturesKeepTheirProportionsOnTheirTiles)
{
    seedStore({PictureClip::of(PictureClip::disc({200, 120}, PictureClip::magenta)),
        PictureClip::of(PictureClip::disc({64, 300}, PictureClip::teal)),
        textClip(QStringLiteral("a text beside them"))});
    orlune.emplace();
    ASSERT_TRUE(orlune->waitUntilStarted()) << orlune->output().toStdString();
    // The pointer away from the bar: its tiles at rest.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("700")});
    key(QStringLiteral("super+shift+c"));
    ASSERT_TRUE(waitForBar(true)) << orlune->output().toStdString();
    auto bar = waitForStillBar();
    screenshot(QStringLiteral("pictures"));
    // Each disc stays round: a picture stretched to its square tile would make it an oval.
    for (QColor colour : {PictureClip::magenta, PictureClip::teal}) {
        auto disc = PictureClip::bounds(bar, colour);
        EXPECT_GT(disc.width(), 10) << colour.name().toStdString();
        EXPECT_TRUE(PictureClip::round(disc)) << colour.name().toStdString() << " " << disc.width() << "x" << disc.height();
    }
    key(QStringLiteral("super+shift+c"));
    EXPECT_TRUE(waitForBar(false));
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
    ASSERT_TRUE(desktop->startCompositor());
    // Something behind the bar to show through it.
    auto backdrop = desktop->startReceiver(QStringLiteral("Behind the bar"));
    ASSERT_TRUE(backdrop);
    xdotool({QStringLiteral("windowmove"), QString::number(backdrop->window), QStringLiteral("300"), QStringLiteral("0")});
    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    key(QStringLiteral("super+shift+c"));
    ASSERT_TRUE(waitForBar(true));
    auto overBackdrop = waitForStillBar();
    screenshot(QStringLiteral("translucent"));
    // An opaque bar looks the same whatever lies behind it; this one shows the window that
    // leaves from behind it.
    xdotool({QStringLiteral("windowmove"), QString::number(backdrop->window), QStringLiteral("300"), QStringLiteral("600")});
    EXPECT_TRUE(XServerFixture::waitUntil([&] {
        auto now = barImage();
        return painted(now) && now != overBackdrop;
    }, 5s)) << "the bar does not show what is behind it";
    key(QStringLiteral("super+shift+c"));
    EXPECT_TRUE(waitForBar(false));
}

// A click on a tile while Ctrl is still held pastes it; only the user's own release of
// Ctrl ends the bar, not the Ctrl of the synthetic Ctrl+V.
TEST_F(ClipBar, ClickWhileCtrlIsHeldPastesOnceAndKeepsTheBarUntilTheRelease)
{
    seedStore(twelveClips());
    ASSERT_NO_FATAL_FAILURE(startWithField());
    ASSERT_NO_FATAL_FAILURE(openByGesture());
    auto bar = barGeometry();
    xdotool({QStringLiteral("mousemove"), QString::number(bar.x() + 120), QString::number(bar.y() + 105)});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_FALSE(barWindow().isEmpty());
    keyUp(QStringLiteral("ctrl"));
    EXPECT_TRUE(waitForBar(false));
    // A second paste would have given the Ctrl+V hotkey up right as the bar went.
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return desktop->keyTaken("v"); }, 500ms));
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("clip 12")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("clip 12"));
}

}
