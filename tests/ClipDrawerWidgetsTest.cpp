/*
 * Checks what a clip drawer shows and how it reacts, from the pure choice of a preview up to a
 * whole panel with its menus. Functions that only compute are driven by tables of cases, while
 * widgets are built, given events by hand and then read back. The fixture puts a view and its
 * model over an in-memory desktop and a store, so a test decides when scheduled work runs. That
 * order matters: menus are filled by `aboutToShow`, tools finish through the scheduler, and a
 * replaced card is visible only after events have been processed.
 */
#include "StoreTestFixture.h"
#include "support/DarkPalette.h"
#include "support/InEventLoop.h"
#include "support/InMemoryDesktop.h"
#include "support/NoiseImage.h"
#include "support/ScriptedSavePanel.h"

#include "browsers/ClipPreview.h"
#include "browsers/DeferredRelease.h"
#include "browsers/ui/ClipDetailDrawerView.h"
#include "browsers/ui/ClipDrawerPreviewCard.h"
#include "browsers/ui/DrawerPanelWidget.h"
#include "browsers/ui/DrawerTitleBox.h"
#include "browsers/ui/SlotMenu.h"
#include "model/ArchiveSlots.h"
#include "platform/StringCatalog.h"
#include "store/ClipTitles.h"
#include "tools/ClipTools.h"

#include <QAction>
#include <QListWidget>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Kind = ClipPreview::Kind;

// Both optional arguments matter to the preview: the title is the last thing it falls back to, and
// a thumbnail counts as a picture even when the clip holds only text.
std::shared_ptr<ClipboardItem> clipOf(PasteboardData data, QString title = QStringLiteral("title"), std::optional<QByteArray> thumbnail = {})
{
    return ClipboardItem::create(std::move(data), std::move(title), std::move(thumbnail));
}

// The cases follow the order of preference. A picture that cannot be decoded or a text of white
// space alone counts as absent, so the choice moves on to the next source.
TEST(ClipPreviewTest, ThePictureWinsThenTheTextUntrimmedThenTheTitle)
{
    QByteArray const picture = noisePng(40);
    // One character over the limit of 60: the expected result keeps 57 characters and adds three
    // dots, 60 in all, while the same title cut to 60 comes back whole.
    QString const sixtyOne(61, QLatin1Char('t'));
    struct Case {
        char const* name;
        std::shared_ptr<ClipboardItem> clip;
        Kind kind;
        QString text;
    };
    Case const cases[] {
        {"no clip", nullptr, Kind::title, ""},
        {"picture and text", clipOf({{PasteboardType::png, picture}, {PasteboardType::string, "words"}}), Kind::picture, ""},
        {"only a thumbnail", clipOf({{PasteboardType::string, "words"}}, "t", picture), Kind::picture, ""},
        {"a picture that does not decode", clipOf({{PasteboardType::png, "not a picture"}, {PasteboardType::string, "words"}}),
            Kind::text, "words"},
        {"blank lines around", clipOf({{PasteboardType::string, "\n\n  middle \n\n"}}), Kind::text, "\n\n  middle \n\n"},
        {"only white space", clipOf({{PasteboardType::string, " \n\t \n"}}, "blank"), Kind::title, "blank"},
        {"a long title", clipOf({{"application/x-thing", "x"}}, sixtyOne), Kind::title, QString(57, QLatin1Char('t')) + "..."},
        {"a title of sixty", clipOf({{"application/x-thing", "x"}}, sixtyOne.left(60)), Kind::title, sixtyOne.left(60)},
    };
    for (auto const& c : cases) {
        // The bound of 720 only shrinks. A picture 40 pixels wide is expected back at 40 by 40,
        // not enlarged.
        auto preview = ClipPreview::of(c.clip.get(), QSize(720, 720));
        EXPECT_EQ(preview.kind, c.kind) << c.name;
        if (c.kind != Kind::picture) {
            EXPECT_EQ(preview.text, c.text) << c.name;
        } else {
            EXPECT_EQ(preview.picture.size(), QSize(40, 40)) << c.name;
        }
    }
}

TEST(ClipPreviewTest, BigPicturesAreDecodedOnlyAsLargeAsTheBoundAndTextSizeFollowsMagnification)
{
    auto big = clipOf({{PasteboardType::png, noisePng(900)}});
    // The shorter side of the bound decides: 900 by 900 has to fit into 300 by 200 with its
    // proportions kept, which gives 200 by 200.
    EXPECT_EQ(ClipPreview::of(big.get(), QSize(300, 200)).picture.size(), QSize(200, 200));
    // The base is 14 pixels. Half of it would be 7, but 11 is the floor, and double gives 28. NaN
    // must fall back to 14, because it compares false with every limit and so has to be handled
    // apart.
    for (auto [magnification, size] : {std::pair {0.5, 11}, std::pair {1.0, 14}, std::pair {2.0, 28}, std::pair {std::nan(""), 14}})
        EXPECT_EQ(ClipPreview::textPixelSize(magnification), size) << magnification;
}

TEST(ClipDrawerPreviewCardTest, AHugeTextIsHandedToTheBlockOnlyAsFarAsItIsRead)
{
    QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. 0123456789\n");
    // The line is 73 bytes long, so the division yields 718202 copies, 54 bytes short of 50 MiB.
    // Whole copies keep the last line complete, and plain ASCII makes byte and character counts
    // equal.
    QByteArray text = line.toUtf8().repeated(50 * 1024 * 1024 / line.size());
    auto clip = clipOf({{PasteboardType::string, text}});
    ClipDrawerPreviewCard card(clip.get(), 1.0);
    card.resize(214, 300);
    card.show();
    QApplication::processEvents();
    // An ASSERT, because the lines below go through the pointer.
    ASSERT_TRUE(card.textBlock());
    EXPECT_LE(card.textShown(), ClipDrawerPreviewCard::textChunk);
    EXPECT_TRUE(card.textBlock()->toPlainText().endsWith(QLatin1Char('\n'))) << "cut after a line";
    // Remembered before scrolling, so that the later count can be compared with it.
    auto shown = card.textShown();
    auto* bar = card.textBlock()->verticalScrollBar();
    // Setting the bar to its maximum stands in for a reader who scrolls to the end of the part
    // loaded so far.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_GT(card.textShown(), shown) << "more follows as the reader nears the end";
    // Growth has to stay in steps: reaching the end once may add up to two more chunks, never the
    // remaining megabytes.
    EXPECT_LE(card.textShown(), 3 * ClipDrawerPreviewCard::textChunk);
    // Comparing with the start of the source shows that the chunks join without a gap, a repeated
    // piece or a changed character.
    EXPECT_TRUE(QString::fromUtf8(text).startsWith(card.textBlock()->toPlainText()));
    EXPECT_EQ(card.textBlock()->font().pixelSize(), 14);
}

TEST(ClipDrawerPreviewCardTest, AnUnbrokenTextIsNeverCutInsideACharacter)
{
    // The emoji takes two UTF-16 units, at positions textChunk - 1 and textChunk, so a cut at
    // exactly one chunk would fall between them and leave half a character.
    QString text = QString(ClipDrawerPreviewCard::textChunk - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600") + QString(10, QLatin1Char('b'));
    auto clip = clipOf({{PasteboardType::string, text.toUtf8()}});
    ClipDrawerPreviewCard card(clip.get(), 1.0);
    // There is no line break to step back to, so the cut moves back by one unit and the whole
    // emoji is left for the next chunk.
    EXPECT_EQ(card.textBlock()->toPlainText(), text.left(ClipDrawerPreviewCard::textChunk - 1));
}

TEST(ClipDrawerPreviewCardTest, ALargePictureIsDecodedOnAWorkerAndOneThatFailsGivesWayToTheText)
{
    // 1600 pixels a side is large enough for the card to hand the decoding to its worker instead
    // of doing it in the constructor.
    QByteArray const large = noisePng(1600, QImage::Format_RGB32);
    struct Case {
        char const* name;
        QByteArray bytes;
        Kind kind;
    };
    // A third of the file still begins with the PNG signature and the picture's size, so the
    // damage shows only when the pixel data run out. The card therefore starts decoding in both
    // cases and learns of the failure later.
    for (auto const& c : {Case {"decodes", large, Kind::picture}, Case {"cut short", large.left(large.size() / 3), Kind::text}}) {
        auto clip = clipOf({{PasteboardType::png, c.bytes}, {PasteboardType::string, "words"}});
        ClipDrawerPreviewCard card(clip.get(), 1.0);
        // Read before any event is processed, while the worker's result cannot yet have reached
        // the card.
        EXPECT_TRUE(card.isDecoding()) << c.name;
        // The loop has to process events for the card to hear from its worker. The deadline of 20
        // seconds turns a decode that never reports back into a failed expectation instead of a
        // test that hangs.
        QDeadlineTimer deadline(20'000);
        while (card.isDecoding() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(card.preview().kind, c.kind) << c.name;
        if (c.kind == Kind::picture) {
            // Fitted from 1600 by 1600 into the card's bound, so the card keeps the reduced
            // picture and not the full one.
            EXPECT_EQ(card.preview().picture.size(), QSize(720, 720)) << c.name;
        } else {
            ASSERT_TRUE(card.textBlock()) << c.name;
            EXPECT_EQ(card.textBlock()->toPlainText(), "words") << c.name;
        }
    }
}

class ClipDetailDrawerViewTest : public StoreTest {
protected:
    // Done in the constructor so that it comes before any test body, since `viewFor` dereferences
    // `store`.
    ClipDetailDrawerViewTest() { open(); }
    // Accepts a null clip, which stands for a drawer with nothing to show. The view takes over the
    // model; both must be gone before the fixture, whose members the model and its callback refer
    // to.
    std::unique_ptr<ClipDetailDrawerView> viewFor(std::shared_ptr<ClipboardItem> const& clip)
    {
        auto model = std::make_unique<ClipDetailDrawerModel>(clip, *store,
            ClipDetailDrawerModel::Platform {desktop.scheduler, desktop.sounds, desktop.general, alerts});
        // Replaces the real editor: the title is noted in `opened`, and returning true reports
        // success, so no alert follows.
        model->openInEditor = [this](ClipboardItem const& c) {
            opened << c.menuTitle;
            return true;
        };
        return std::make_unique<ClipDetailDrawerView>(std::move(model));
    }
    // Flattens a menu into strings that can be compared: a separator becomes "--" and a disabled
    // entry gets " (off)". One widget action can add many strings, since it stands for the whole
    // list of slots.
    static QStringList texts(QMenu const& menu)
    {
        QStringList result;
        for (auto* action : menu.actions()) {
            // The cast to SlotMenu is not checked at run time, so a menu passed in may hold a
            // widget action only if it is a SlotMenu.
            if (qobject_cast<QWidgetAction*>(action))
                result << static_cast<SlotMenu const&>(menu).slotLabels();
            else
                result << (action->isSeparator() ? QStringLiteral("--") : action->text() + (action->isEnabled() ? "" : " (off)"));
        }
        return result;
    }

    InMemoryDesktop desktop;
    ScriptedSavePanel savePanel;
    QTemporaryDir runtime;
    // Titles handed to the editor, in order; comparing the whole list also catches a clip opened
    // twice.
    QStringList opened;
};

TEST_F(ClipDetailDrawerViewTest, MenusListTheToolsTheFreeSlotsAndEveryStoredType)
{
    auto clip = ClipDetailDrawerViewTest::clip("text");
    store->history = ClipboardStore::Clips {clip};
    auto view = viewFor(clip);
    // Read without `aboutToShow`: the tools are in place once the view exists, unlike the two
    // menus below, which are filled on that signal.
    auto tools = texts(view->toolsMenu());
    // The services entry, five separators and 23 tools, 29 strings in all.
    ASSERT_EQ(tools.size(), 1 + 5 + 23);
    EXPECT_EQ(tools[0], localizedString("browser.services"));
    EXPECT_EQ(tools.count("--"), 5);
    EXPECT_EQ(tools[2], localizedString("tools.shortenURL"));
    EXPECT_EQ(tools.last(), localizedString("tools.wordCount"));
    view->toolsMenu().actions()[0]->trigger();

    // A null name means no active archive. There is then nothing to apply a first hotkey to, so
    // that entry is off, while copying to the history stays possible.
    store->activeClipSetName = QString();
    auto const applyFirst = localizedString("browser.applyFirstHotkey");
    auto const copy = localizedString("browser.copyToHistory");
    // Emitting the signal fills the menu without opening a popup window.
    Q_EMIT view->hotkeyMenu().aboutToShow();
    EXPECT_EQ(texts(view->hotkeyMenu()), (QStringList {applyFirst + " (off)", copy})) << "no archive";
    auto active = ClipSet::create(QStringLiteral("active"));
    store->clipSets = ClipboardStore::ClipSets {active};
    store->activeClipSetName = QStringLiteral("active");
    Q_EMIT view->hotkeyMenu().aboutToShow();
    auto hotkeys = texts(view->hotkeyMenu());
    // The active set holds no clips, so all slots are free. Three entries come before them, which
    // puts slot 0 at index 3.
    ASSERT_EQ(hotkeys.size(), 3 + int(archiveSlotIDs().size()));
    EXPECT_EQ(hotkeys[0], applyFirst);
    EXPECT_EQ(hotkeys[3], archiveSlotLabel(0));

    PasteboardData many;
    // Numbers are padded to two digits so that the order by name is also the order by number.
    // Unpadded, type-10 would sort before type-2.
    for (int i = 0; i < 40; ++i)
        many[QStringLiteral("application/x-type-%1").arg(i, 2, 10, QLatin1Char('0'))] = "x";
    auto busy = viewFor(clipOf(many));
    Q_EMIT busy->typesMenu().aboutToShow();
    EXPECT_EQ(busy->typesMenu().actions().size(), 40);
    EXPECT_EQ(busy->typesMenu().actions()[0]->toolTip(), "application/x-type-00");
    // Without a clip the two menus differ: the types menu shows one disabled line of explanation,
    // while the hotkey menu stays empty although an archive is active.
    auto none = viewFor(nullptr);
    Q_EMIT none->typesMenu().aboutToShow();
    Q_EMIT none->hotkeyMenu().aboutToShow();
    EXPECT_EQ(texts(none->typesMenu()), QStringList {localizedString("browser.noPasteboardTypes") + " (off)"});
    EXPECT_TRUE(texts(none->hotkeyMenu()).isEmpty());
}

// One 12-point line with 10 points above and below, however tall the drawer.
TEST(DrawerTitleBox, StaysOneLineTallInATallDrawer)
{
    QWidget drawer;
    auto* column = new QVBoxLayout(&drawer);
    auto* title = new DrawerTitleBox(&drawer);
    title->setText(QStringLiteral("A title"));
    column->addWidget(title);
    auto* card = new QWidget(&drawer);
    // With the card capped at 360 in a drawer of 900, some 540 pixels are left over, and the
    // layout would give them to the title if it were allowed to grow.
    card->setMaximumHeight(360);
    column->addWidget(card);
    drawer.resize(250, 900);
    drawer.show();
    QApplication::processEvents();
    // The margins take 20 pixels, so the range accepts a text line of 10 to 20 pixels, whatever
    // the font's exact metrics.
    EXPECT_GE(title->height(), 30);
    EXPECT_LE(title->height(), 40);
}

// The menu starts at the button's left edge with its bottom at the button's top, and is then moved
// as far as needed to stay in the drawer.
TEST(SlotMenuPlacement, AboveTheButtonAndWithinTheDrawer)
{
    // Spans x from 100 up to 350 and y from 100 up to 660, the far edges excluded.
    QRect const drawer(100, 100, 250, 560);
    struct Case {
        char const* name;
        QRect button;
        QSize menu;
        QRect expected;
    };
    // First case: y = 600 - 300 = 300. Second: 300 + 120 passes 350, so x = 350 - 120 = 230.
    // Third: 300 - 300 = 0 is raised to 100, even though the menu then covers the button. Last:
    // 350 - 300 = 50 lies left of the drawer, so the left edge wins with 100.
    Case const cases[] = {
        {"above the button", QRect(180, 600, 32, 32), QSize(120, 300), QRect(180, 300, 120, 300)},
        {"kept from the drawer's right edge", QRect(300, 600, 32, 32), QSize(120, 300), QRect(230, 300, 120, 300)},
        {"kept below the drawer's top", QRect(180, 300, 32, 32), QSize(120, 300), QRect(180, 100, 120, 300)},
        {"wider than the drawer: from its left edge", QRect(180, 600, 32, 32), QSize(300, 100), QRect(100, 500, 300, 100)},
    };
    for (auto const& c : cases)
        EXPECT_EQ(SlotMenu::placement(c.button, drawer, c.menu), c.expected) << c.name;
}

// 43 free slots in a drawer: one column that scrolls, inside the drawer, so that a pick
// leaves the pointer there; a pick gives the clip its slot and closes the menu.
TEST_F(ClipDetailDrawerViewTest, TheSlotMenuScrollsInOneColumnInsideTheDrawer)
{
    auto clip = ClipDetailDrawerViewTest::clip("text");
    store->history = ClipboardStore::Clips {clip};
    auto active = ClipSet::create(QStringLiteral("active"));
    store->clipSets = ClipboardStore::ClipSets {active};
    store->activeClipSetName = QStringLiteral("active");
    DrawerPanelWidget panel(nullptr, desktop.scheduler);
    // `release()` gives up the view, because the factory returns a plain pointer and the panel has
    // to take ownership of it.
    panel.setContentFactory([this](auto const& c) { return viewFor(c).release(); });
    panel.setContent(clip);
    panel.setGeometry(100, 100, 250, 560);
    panel.show();
    QApplication::processEvents();
    // Looked up by object name as a plain QWidget, so the cast rests on that name alone.
    auto* view = static_cast<ClipDetailDrawerView*>(panel.findChild<QWidget*>(QStringLiteral("ClipDetailDrawerView")));
    ASSERT_TRUE(view);
    auto& menu = view->hotkeyMenu();
    auto* button = qobject_cast<QToolButton*>(menu.parentWidget());
    ASSERT_TRUE(button);
    // The point asked for is the button's lower left corner, so a menu that obeyed it would open
    // downwards. The checks below pass only if the menu places itself.
    menu.popup(button->mapToGlobal(QPoint(0, button->height())));
    QApplication::processEvents();
    ASSERT_TRUE(menu.isVisible());
    auto drawer = panel.frameGeometry();
    EXPECT_TRUE(drawer.contains(menu.geometry())) << "menu " << menu.geometry().x() << "," << menu.geometry().y() << " "
                                                  << menu.width() << "x" << menu.height();
    EXPECT_LE(menu.geometry().bottom(), button->mapToGlobal(QPoint(0, 0)).y()) << "above the button";
    auto* column = menu.slotList();
    ASSERT_TRUE(column);
    ASSERT_EQ(column->count(), 43);
    EXPECT_GT(column->verticalScrollBar()->maximum(), 0) << "the slots scroll";
    // A list that wrapped into columns would put the last item at another x than the first.
    EXPECT_EQ(column->visualItemRect(column->item(0)).x(), column->visualItemRect(column->item(42)).x()) << "one column";
    column->scrollToItem(column->item(42));
    // The signal is sent directly in place of a mouse click. Row 42 is the last of 43, and with
    // all slots free the row number is also the slot the clip receives.
    Q_EMIT column->itemClicked(column->item(42));
    QApplication::processEvents();
    EXPECT_FALSE(menu.isVisible());
    ASSERT_EQ(active->clips().size(), 1u);
    EXPECT_EQ(active->clips()[0]->hotkeyID, 42);
}

TEST_F(ClipDetailDrawerViewTest, TheCardOpensTheEditorAndFollowsATool)
{
    auto clip = ClipDetailDrawerViewTest::clip("lower case");
    // The tools have to be installed before `runTool` is called below. Their folder is the
    // fixture's temporary one, which disappears with the test.
    store->installClipTools(std::make_shared<ClipTools>(
        ClipTools::Platform {desktop.general, desktop.workspace, alerts, desktop.scheduler, savePanel, nullptr},
        ClipTools::Options {.runtimeFolder = runtime.path()}));
    auto view = viewFor(clip);
    view->resize(214, 500);
    view->show();
    QApplication::processEvents();
    auto* card = view->previewCard();
    // A text edit is a scroll area and gets its mouse events on the viewport, so that is where
    // they are sent.
    auto* text = card->textBlock()->viewport();
    QPoint at(20, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, text->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &press);
    // On release the left button is the cause of the event but no longer among the buttons held
    // down, hence `Qt::NoButton` as the second value.
    QMouseEvent release(QEvent::MouseButtonRelease, at, text->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(text, &release);
    EXPECT_EQ(opened, QStringList {"lower case"});

    view->model().runTool(ClipDrawerTools::Tool::uppercase);
    // The tool's work waits in the scheduler. Running it changes the clip, and processing events
    // afterwards lets the view put a new card in place.
    desktop.scheduler.runPending();
    QApplication::processEvents();
    // From here on `card` is only compared, not dereferenced, since the view has replaced it.
    ASSERT_NE(view->previewCard(), card);
    EXPECT_EQ(view->previewCard()->textBlock()->toPlainText(), "LOWER CASE");
}

// The card's press opens the editor's alert from the card's own handler, and the alert's loop
// runs inside it. While it is up, the clip's text changes (the card is redrawn) and the drawer
// is given another clip: the card and the content it sits in are hidden, not destroyed, until
// the handler has returned.
TEST_F(ClipDetailDrawerViewTest, TheCardsAlertOutlivesTheReplacementsMadeWhileItIsUp)
{
    // Plays a modal alert: `runModal` runs `whileUp` in a loop of its own and returns only
    // afterwards, while the card's handler is still on the stack. The local `alerts` hides the
    // fixture's member of that name, and `whileUp` must be set before the click.
    struct LoopingAlerts final : Alerts {
        int runModal(Alert const&) override
        {
            runInEventLoop(whileUp);
            return 0;
        }
        std::function<void()> whileUp;
    } alerts;
    auto shown = clip("shown"), next = clip("next");
    store->history = ClipboardStore::Clips {shown, next};
    DrawerPanelWidget panel(nullptr, desktop.scheduler);
    // `viewFor` will not do here: its opener reports success and its model gets the fixture's
    // alerts. This opener returns false, which leads to the alert.
    panel.setContentFactory([&](auto const& c) {
        auto model = std::make_unique<ClipDetailDrawerModel>(c, *store,
            ClipDetailDrawerModel::Platform {desktop.scheduler, desktop.sounds, desktop.general, alerts});
        model->openInEditor = [](ClipboardItem const&) { return false; };
        return new ClipDetailDrawerView(std::move(model));
    });
    panel.setContent(shown);
    panel.resize(250, 560);
    panel.show();
    QApplication::processEvents();
    auto* view = panel.findChild<ClipDetailDrawerView*>();
    ASSERT_TRUE(view);
    // A QPointer turns null when its widget is destroyed, which a raw pointer could not show.
    QPointer<QWidget> card(view->previewCard()), content(view);
    bool keptWhileUp = false;
    alerts.whileUp = [&] {
        // Changing the hash makes the clip count as altered, and `objectWillChange` tells the view
        // to look at it again.
        shown->contentHash += 1;
        store->objectWillChange.send();
        QApplication::processEvents();
        // A failed ASSERT leaves only this lambda. `keptWhileUp` then stays false, so the test
        // fails below as well.
        ASSERT_NE(view->previewCard(), card.data()) << "the card was redrawn";
        panel.setContent(next);
        // Runs the scheduled work and then forces out pending deferred deletions, so that a widget
        // released too early would really be gone when the next line looks.
        desktop.scheduler.runPending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        keptWhileUp = card && content && card->isHidden() && content->isHidden();
    };
    // The click is sent from inside a running loop, so the alert's loop is a nested one, as in the
    // running application. The release alone is enough to open the editor.
    runInEventLoop([&] {
        auto* text = static_cast<ClipDrawerPreviewCard*>(card.data())->textBlock()->viewport();
        QPoint at(20, 10);
        QMouseEvent release(QEvent::MouseButtonRelease, at, text->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(text, &release);
    });
    EXPECT_TRUE(keptWhileUp);
    EXPECT_TRUE(card && content) << "still there when the alert returned";
    // The release looks again after this interval, finds the nested loop ended and lets both
    // widgets go.
    desktop.scheduler.advance(DeferredRelease::nestedLoopRecheck);
    EXPECT_FALSE(card || content) << "gone once the alert's loop ended";
}

// Writes 14 pictures for looking at: four drawers and three menus in each of two palettes. The
// test itself checks only that they are saved, not how they look.
TEST_F(ClipDetailDrawerViewTest, PicturesOfTheDrawerInBothPalettes)
{
    auto text = clip("A clip of text\nwith a second line\n\nand a paragraph that runs on well past the width of the drawer");
    auto picture = clipOf({{PasteboardType::png, noisePng(300, QImage::Format_RGB32)}}, "Image");
    auto locked = clip("A locked clip whose title is much longer than sixty characters, so it is cut short");
    locked->isLocked = true;
    auto untitled = clipOf({{"application/x-thing", "x"}}, "Some thing without text");
    store->clipSets = ClipboardStore::ClipSets {ClipSet::create(QStringLiteral("Home"), {clip("held")})};
    // Takes slot 0, so the hotkey menu is drawn with one slot already in use.
    store->clipSets()[0]->clips()[0]->hotkeyID = 0;
    store->activeClipSetName = QStringLiteral("Home");
    // The palette belongs to the whole application. It is put back at the end, or later tests in
    // the same process would run with the dark one.
    auto original = QApplication::palette();
    QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
    for (auto [name, palette] : {std::pair {"light", original}, std::pair {"dark", darkPalette()}}) {
        QApplication::setPalette(palette);
        for (auto [kind, shown] : {std::pair {"text", text}, std::pair {"picture", picture}, std::pair {"locked", locked},
                 std::pair {"title", untitled}}) {
            // Built after the palette is set, and fresh for each picture. `grab()` renders the
            // panel without its being shown.
            DrawerPanelWidget panel(nullptr, desktop.scheduler);
            panel.setContentFactory([this](auto const& c) { return viewFor(c).release(); });
            panel.setContent(shown);
            panel.resize(250, 560);
            auto image = panel.grab().toImage();
            EXPECT_TRUE(image.save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/history-drawer-%1-%2-offscreen.png")
                                       .arg(QLatin1String(kind), QLatin1String(name))));
        }
        // The three menus, filled as when they open.
        auto view = viewFor(text);
        // The hotkey menu is cast to QMenu because the pairs in a braced list must share one type.
        for (auto [menuName, menu] : {std::pair {"tools", &view->toolsMenu()}, std::pair {"hotkey", static_cast<QMenu*>(&view->hotkeyMenu())},
                 std::pair {"types", &view->typesMenu()}}) {
            Q_EMIT menu->aboutToShow();
            // A menu that has not been shown has no proper size yet, and `grab()` would use
            // whatever it has.
            menu->adjustSize();
            EXPECT_TRUE(menu->grab().save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/history-drawer-%1-menu-%2-offscreen.png")
                                              .arg(QLatin1String(menuName), QLatin1String(name))));
        }
    }
    QApplication::setPalette(original);
}

}
