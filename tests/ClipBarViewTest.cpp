#include "StoreTestFixture.h"

#include "model/ClipSet.h"
#include "model/ImageScaling.h"
#include "palettes/ClipBarPanel.h"
#include "palettes/ClipSnapshotCache.h"
#include "palettes/ui/ClipBarPanelWindow.h"
#include "palettes/ui/ClipBarView.h"

#include "support/ManualScheduler.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

QByteArray pngOf(QImage const& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The real window on Qt's offscreen platform, drawn into images the test looks at.
class ClipBarViewTest : public StoreTest {
protected:
    ClipBarViewTest()
    {
        prefs->flipAnimation = true;
        panel = std::make_unique<ClipBarPanel>(*store, OrluneClipBarMode::history, *prefs, scheduler, [this](ClipBarPanel& p) {
            auto w = std::make_unique<ClipBarPanelWindow>(p, [] { return false; });
            window = w.get();
            return std::unique_ptr<ClipBarWindow>(std::move(w));
        });
        ClipSnapshotCache::shared().removeAll();
    }
    ~ClipBarViewTest() override { ClipSnapshotCache::shared().removeAll(); }

    void show()
    {
        window->setFrame(QRect(0, 0, 1100, 210));
        window->orderFront();
        panel->view().setSize(QSizeF(1100, 200));
        panel->activateKeyboardFocus();
        panel->view().tick();
    }
    QImage frame(QString const& screenshot = {})
    {
        QImage image(1100, 210, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        window->render(&image);
        if (!screenshot.isEmpty()) {
            QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
            image.save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/clip-bar-widget-%1.png").arg(screenshot));
        }
        return image;
    }
    // One display frame as the window's timer runs it: a paint happens only if it asked for one.
    // Answers whether it painted.
    bool displayFrame()
    {
        int before = paints;
        window->tick();
        QCoreApplication::sendPostedEvents();
        return paints > before;
    }
    // What the window shows now, as it last painted it.
    QImage onScreen()
    {
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The tile's rectangle in the window (the view stands 5 points below its top).
    QRectF tileRect(int index) { return panel->view().tiles().at(index).rect.translated(0, 5); }
    void seedArchive()
    {
        auto set = store->createArchive(QStringLiteral("Work"));
        ClipboardStore::Clips list;
        for (auto [title, slot] : std::vector<std::pair<char const*, int>> {{"second", 1}, {"first", 0}, {"loose", -1}}) {
            auto c = clip(QString::fromLatin1(title));
            c->hotkeyID = slot;
            list.push_back(c);
        }
        set->clips = list;
        store->activeClipSetName = QStringLiteral("Work");
    }

    ManualScheduler scheduler;
    std::unique_ptr<ClipBarPanel> panel;
    ClipBarPanelWindow* window = nullptr;
    int paints = 0;
};

class PaintCounter final : public QObject {
public:
    PaintCounter(QWidget& widget, int& paints)
        : m_paints(paints)
    {
        widget.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_paints += event->type() == QEvent::Paint;
        return false;
    }

private:
    int& m_paints;
};

bool near(QColor a, QColor b, int tolerance = 30)
{
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance && std::abs(a.blue() - b.blue()) < tolerance;
}

int count(QImage const& image, QRect area, QColor color)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixelColor(x, y), color);
    return n;
}

TEST_F(ClipBarViewTest, FocusedTileWearsTheRingAndTheTitleContrastsWithTheBar)
{
    store->history = clips(12);
    show();
    auto image = frame(QStringLiteral("at-rest"));
    QColor focus = QColor::fromRgbF(0.3f, 0.5f, 0.9f);
    auto focused = tileRect(11);
    EXPECT_TRUE(near(image.pixelColor(int(focused.left()), int(focused.center().y())), focus));
    auto plain = tileRect(10);
    EXPECT_FALSE(near(image.pixelColor(int(plain.left()), int(plain.center().y())), focus));

    struct Case {
        QColor bar;
        QColor title;
    } const cases[] = {{QColor::fromRgbF(0.2f, 0.2f, 0.2f), Qt::white}, {QColor::fromRgbF(0.9f, 0.9f, 0.9f), Qt::black}};
    for (auto const& c : cases) {
        prefs->setClipBarColor(c.bar);
        auto shot = frame();
        QRect titleArea(450, 10, 200, 14);
        EXPECT_GT(count(shot, titleArea, c.title), 10) << c.bar.name().toStdString();
        EXPECT_TRUE(near(shot.pixelColor(300, 8), c.bar));
    }
}

TEST_F(ClipBarViewTest, TurnsHalfwayAndShowsTheArchiveOnItsBack)
{
    store->history = clips(5, "history ");
    seedArchive();
    show();
    panel->view().flipBar();
    scheduler.advance(0.15);
    auto turning = frame(QStringLiteral("mid-flip"));
    // Its far end turns away: the right end of the window no longer shows the bar.
    EXPECT_FALSE(near(turning.pixelColor(1090, 105), QColor::fromRgbF(0.2f, 0.2f, 0.2f)));
    scheduler.advance(0.5);
    auto back = frame(QStringLiteral("archive-face"));
    EXPECT_EQ(panel->view().barTitle(), QStringLiteral("Work"));
    // The badge of the first slot stands below the leftmost tile's bottom edge.
    auto leftmost = tileRect(2);
    QColor focus = QColor::fromRgbF(0.3f, 0.5f, 0.9f);
    EXPECT_GT(count(back, QRect(int(leftmost.center().x()) - 40, int(leftmost.bottom()) - 5, 20, 12), focus), 20);
}

TEST_F(ClipBarViewTest, DarkPaletteRedrawsTheCardsAfterTheAppearanceChange)
{
    // A wide picture in front, drawn with its proportions on a card of the palette's colour.
    QImage wide(128, 32, QImage::Format_RGB32);
    wide.fill(QColor(230, 120, 0));
    auto list = clips(6, "dark ");
    list.insert(list.begin(), ClipboardItem::create({{PasteboardType::png, pngOf(wide)}}, QString(), ImageScaling::thumbnailPNGData(wide, 64)));
    store->history = list;
    show();
    auto lightCard = frame().pixelColor(tileRect(5).bottomRight().toPoint() - QPoint(20, 20));
    auto saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Base, QColor(40, 40, 44));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Window, QColor(50, 50, 54));
    QApplication::setPalette(dark);
    // Cached cards keep the old look until the appearance change empties the cache.
    EXPECT_EQ(frame().pixelColor(tileRect(5).bottomRight().toPoint() - QPoint(20, 20)), lightCard);
    ClipSnapshotCache::shared().removeAll();
    auto darkFrame = frame(QStringLiteral("dark-palette"));
    QApplication::setPalette(saved);
    EXPECT_TRUE(near(darkFrame.pixelColor(tileRect(5).bottomRight().toPoint() - QPoint(20, 20)), QColor(40, 40, 44), 12));
}

TEST_F(ClipBarViewTest, ARowComingToRestIsPaintedUntilItLooksSettledAndThenNoMore)
{
    store->history = clips(12);
    show();
    // Painted only once the (offscreen) server has exposed it.
    for (int turn = 0; turn < 1000 && !window->windowHandle()->isExposed(); ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(window->windowHandle()->isExposed());
    PaintCounter counter(window->view(), paints);
    // The pointer crosses part of the row and stops: the tiles it passed grew and shrank on the
    // last frames, and those were drawn filtered on the fly.
    for (double x = 420; x <= 560; x += 20) {
        panel->view().updateHoverAt(QPointF(x, 110));
        displayFrame();
    }
    int frames = 0, quiet = 0;
    for (; frames < 120 && quiet < 10; ++frames)
        quiet = displayFrame() ? 0 : quiet + 1;
    ASSERT_EQ(quiet, 10) << "a bar at rest asks for no more frames";
    auto rested = onScreen();
    rested.save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/clip-bar-widget-rested.png"));

    // The same row drawn over and over, each tile scaled smoothly in its turn.
    ClipBarPanelWindow again(*panel, [] { return false; });
    again.setGeometry(window->geometry());
    QImage settled(rested.size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 30; ++i) {
        settled.fill(Qt::transparent);
        again.render(&settled);
    }
    // Away from the window's rounded corners, which only a real window's mask cuts.
    QRect inner = rested.rect().adjusted(20, 0, -20, 0);
    EXPECT_TRUE(rested.copy(inner) == settled.copy(inner)) << "drawn in " << frames << " frames";
}

TEST_F(ClipBarViewTest, HostileClipsOpenTheBar)
{
    auto huge = ClipboardItem::create({{PasteboardType::string, QByteArray(50 * 1024 * 1024, 'x')}}, QStringLiteral("huge"), std::nullopt);
    auto broken = ClipboardItem::create({{PasteboardType::png, QByteArray("\x89PNG\r\n\x1a\n broken", 16)}}, QString(), QByteArray("junk"));
    store->history = {huge, broken};
    seedArchive();
    auto set = store->activeClipSet();
    ClipboardStore::Clips many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(clip(QStringLiteral("archived %1").arg(i)));
    set->clips = many;
    show();
    frame();
    panel->view().flipBar();
    scheduler.advance(0.6);
    panel->view().tick();
    auto image = frame(QStringLiteral("ten-thousand-archived"));
    EXPECT_EQ(panel->keyboardBridge.selectedClip()->menuTitle, QStringLiteral("archived 0"));
    EXPECT_LT(ClipSnapshotCache::shared().count(), 100u);
}

}
