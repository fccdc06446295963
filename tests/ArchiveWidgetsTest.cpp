/*
 * Drives the archive window and its drawers with synthetic mouse events, button clicks and
 * hand-emitted signals, then checks the store and the widgets. The fixture replaces the
 * controller's and drawer model's outward actions with recorders, so copies, pastes, console lines
 * and editor requests end up in string lists. Drawers are made per test for a given clip and share
 * the window controller's drawer state. Changes often take effect only after the manual scheduler
 * or Qt's event loop has run, so many checks follow a call that drains one or both. The last test
 * renders the widgets in two palettes, measures text contrast and saves a composite picture.
 */
#include "StoreTestFixture.h"
#include "support/DarkPalette.h"
#include "support/FakeDrawerPanel.h"
#include "support/InMemoryEventMonitors.h"
#include "support/InMemoryPasteboard.h"
#include "support/InMemoryWorkspace.h"
#include "support/ManualScheduler.h"
#include "support/NoiseImage.h"
#include "support/RecordingKeyEvents.h"
#include "support/RecordingSounds.h"
#include "support/ScriptedSavePanel.h"

#include "browsers/ArchDrawerModel.h"
#include "browsers/ui/ArchDrawerView.h"
#include "browsers/ui/ArchiveBrowserToolbar.h"
#include "browsers/ui/BrowserView.h"
#include "browsers/ui/BrowserWindowWidget.h"
#include "browsers/ui/ClipDrawerPreviewCard.h"
#include "browsers/ui/ClipRowView1.h"
#include "browsers/ui/DrawerTitleBox.h"
#include "browsers/ui/SlotMenu.h"
#include "browsers/ui/HistoryClipList.h"
#include "browsers/ui/SearchDrawerContent.h"
#include "platform/StringCatalog.h"
#include "tools/ClipTools.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The archive window over an opened store whose active archive holds a locked and an
// unlocked clip.
class ArchiveWidgetsTest : public StoreTest {
protected:
    void SetUp() override
    {
        open();
        auto locked = clip("locked clip");
        locked->isLocked = true;
        // Occupies slot 11, so the hotkey menu has one slot it must leave out.
        locked->hotkeyID = 11;
        // The order matters: tests address the locked clip as row 0 and the loose one as row 1.
        store->activeClipSet()->clips = ClipSet::Clips {locked, clip("loose clip")};
        window = std::make_unique<BrowserWindowWidget>(*store, BrowserMode::archive,
            BrowserController::Platform {scheduler, sounds, monitors, keys}, *prefs, defaults, BrowserWindowWidget::Hooks {});
        // Recording titles instead of acting lets a test tell which row a click reached.
        controller().copyClip = [this](auto const& c) { copied << c->menuTitle; };
        controller().pasteClip = [this](auto const& c) { pasted << c->menuTitle; };
        window->show();
        // Lets Qt show and lay out the window before the controller is told it is ready; row
        // rectangles used later depend on that layout.
        QApplication::processEvents();
        controller().windowResolved();
    }
    BrowserController& controller() { return window->controller(); }
    HistoryClipList& list() { return window->view().list(); }
    // The position comes from the row view's own badge geometry, so the click follows layout
    // changes. Badge 0 copies and badge 1 pastes; with Control pressed they toggle the lock and
    // delete. The events go to the viewport, where an item view receives its mouse input, and
    // sendEvent returns only after they are handled.
    void clickBadge(int row, int badge)
    {
        auto at = ClipRowView1::badgeRect(list().visualRect(list().model()->index(row, 0)), badge).center();
        auto global = list().viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list().viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list().viewport(), &release);
    }
    // The caller owns the drawer, which has no parent set here. The clip may be null, meaning no
    // selection. The editor callback's c is its own parameter, not the outer one that has already
    // been moved into the model.
    std::unique_ptr<ArchDrawerView> drawerView(std::shared_ptr<ClipboardItem> c)
    {
        auto model = std::make_unique<ArchDrawerModel>(std::move(c), *store, ArchDrawerModel::Platform {sounds, pasteboard, alerts});
        model->printLine = [this](QString const& line) { console << line; };
        model->openInEditor = [this](ClipboardItem const& c) {
            edited << c.menuTitle;
            return true;
        };
        return std::make_unique<ArchDrawerView>(std::move(model), controller().drawer());
    }
    // How far the strongest pixel in `area` stands from the colour at `bare`, in lightness:
    // a text that reads against its background stands far.
    static int strongestDifference(QImage const& image, QRect const& area, QPoint bare)
    {
        // Lightness runs from 0 to 255, so dark text of 20 on a background of 240 gives 220. The
        // bare point must lie where no text is drawn, or the result measures text against itself.
        int background = image.pixelColor(bare).lightness();
        int strongest = 0;
        // QRect's right and bottom are the last pixels inside it, hence the inclusive bounds.
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - background));
        return strongest;
    }
    static void click(QWidget* target)
    {
        // The point is local to the target, so the target must already be laid out and larger than
        // 20 by 10.
        QPoint at(20, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    ManualScheduler scheduler;
    RecordingSounds sounds;
    InMemoryEventMonitors monitors;
    RecordingKeyEvents keys;
    InMemoryPasteboard pasteboard;
    // Declared after the scheduler, sounds, monitors and keys it is given, so it is destroyed
    // before them.
    std::unique_ptr<BrowserWindowWidget> window;
    QStringList copied;
    QStringList pasted;
    // Filled only by the archive drawer's model, while edited is also filled by the search
    // drawer's services.
    QStringList console;
    QStringList edited;
};

}

TEST_F(ArchiveWidgetsTest, TheTwoBadgesCopyAndPasteOrToggleTheLockAndDelete)
{
    ASSERT_EQ(list().model()->rowCount(), 2);
    clickBadge(1, 0);
    clickBadge(1, 1);
    EXPECT_EQ(copied, QStringList {"loose clip"});
    EXPECT_EQ(pasted, QStringList {"loose clip"});
    // Sets the flag directly instead of sending a key event; from here the same two badges mean
    // lock and delete.
    controller().isControlPressed = true;
    clickBadge(0, 1);
    EXPECT_EQ(store->activeClipSet()->clips().size(), 2u) << "a locked clip's delete is disabled";
    clickBadge(0, 0);
    EXPECT_FALSE(store->activeClipSet()->clips()[0]->isLocked);
    // The identical click had no effect while the clip was locked; now it removes it.
    clickBadge(0, 1);
    EXPECT_EQ(store->activeClipSet()->clips().size(), 1u);
}

TEST_F(ArchiveWidgetsTest, SheetShowsTheReasonWhileTypingAndCreatesTheTrimmedName)
{
    store->createArchive("Work");
    auto view = drawerView(store->activeClipSet()->clips()[0]);
    view->show();
    view->tabs().setCurrentIndex(1);
    EXPECT_EQ(view->archiveList().count(), 2);
    EXPECT_TRUE(view->minusButton().isEnabled());
    view->plusButton().click();
    ASSERT_TRUE(view->sheet());
    EXPECT_FALSE(view->sheetCommit()->isEnabled()) << "empty";
    // Differs from the existing "Work" only in case and is refused, so names are compared without
    // regard to case.
    view->sheetField()->setText("work");
    // isVisibleTo asks whether the label would show if the sheet did, so the answer does not
    // depend on the sheet being on screen.
    EXPECT_TRUE(view->sheetError()->isVisibleTo(view->sheet()));
    EXPECT_FALSE(view->sheetError()->text().isEmpty());
    EXPECT_FALSE(view->sheetCommit()->isEnabled());
    // Spaces and the tab are trimmed: the archive created is "Home", which becomes active and
    // lands in the last row, 2.
    view->sheetField()->setText("  Home\t");
    EXPECT_FALSE(view->sheetError()->isVisibleTo(view->sheet()));
    ASSERT_TRUE(view->sheetCommit()->isEnabled());
    view->sheetCommit()->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->sheet());
    EXPECT_EQ(store->activeClipSetName(), "Home");
    EXPECT_EQ(view->archiveList().count(), 3);
    EXPECT_EQ(view->archiveList().currentRow(), 2);

    // Choosing a row also switches the store's active archive.
    view->archiveList().setCurrentRow(1);
    EXPECT_EQ(store->activeClipSetName(), "Work");
    view->minusButton().click();
    // Two clicks take three archives down to one, at which point the button disables itself.
    view->minusButton().click();
    QApplication::processEvents();
    EXPECT_EQ(store->clipSets().size(), 1u);
    EXPECT_FALSE(view->minusButton().isEnabled()) << "the last archive stays";
}

TEST_F(ArchiveWidgetsTest, HotkeyMenuListsTheFreeSlotsAndGivesOne)
{
    auto loose = store->activeClipSet()->clips()[1];
    auto view = drawerView(loose);
    auto& menu = view->hotkeyMenu();
    EXPECT_EQ(view->hotkeyButton().menu(), &menu);
    // The menu fills itself on this signal, so emitting it builds the slot list without opening a
    // popup.
    Q_EMIT menu.aboutToShow();
    auto labels = menu.slotLabels();
    EXPECT_EQ(labels.size(), 42) << "slot 11 is held";
    ASSERT_TRUE(menu.slotList());
    // Labels run through the digits and then the letters, so a is 10, b is 11 and c is 12, the
    // value expected below.
    auto row = labels.indexOf("c");
    ASSERT_GE(row, 0);
    Q_EMIT menu.slotList()->itemClicked(menu.slotList()->item(row));
    EXPECT_EQ(loose->hotkeyID, 12);
}

// Both drawers must choose the same preview: a picture wins over text, text keeps its surrounding
// whitespace, blank text falls back to the title, and no clip gives an empty title.
TEST_F(ArchiveWidgetsTest, ArchiveAndSearchDrawersShowTheClipOnThePreviewCard)
{
    using Kind = ClipPreview::Kind;
    struct Case {
        char const* name;
        std::shared_ptr<ClipboardItem> clip;
        Kind kind;
        QString text;
    };
    Case const cases[] {
        {"picture and text", ClipboardItem::create({{PasteboardType::png, noisePng(40)}, {PasteboardType::string, "words"}}, "Image", {}),
            Kind::picture, ""},
        {"text", clip("  \nsome text\n"), Kind::text, "  \nsome text\n"},
        {"blank text", ClipboardItem::create({{PasteboardType::string, " \n "}}, "Blank", {}), Kind::title, "Blank"},
        {"no clip", nullptr, Kind::title, ""},
    };
    SearchDrawerContent::Services services {*store, scheduler, &pasteboard, [this](ClipboardItem const& c) {
        edited << c.menuTitle;
        return true;
    }};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive drawer shows a clip only while the active archive contains it, so each clip
        // is added first.
        if (c.clip)
            store->activeClipSet()->clips.modify([&](auto& list) { list.push_back(c.clip); });
        auto archive = drawerView(c.clip);
        SearchDrawerContent search(c.clip, controller().drawer(), services);
        auto* searchCard = search.findChild<ClipDrawerPreviewCard*>();
        for (auto* card : {archive->previewCard(), searchCard}) {
            ASSERT_TRUE(card);
            EXPECT_EQ(card->preview().kind, c.kind);
            // A picture's preview text is not compared.
            if (c.kind != Kind::picture) {
                EXPECT_EQ(card->preview().text, c.text);
            }
        }
    }

    // The cases were appended at the end, so index 1 is still the loose clip.
    auto text = store->activeClipSet()->clips()[1];
    auto archive = drawerView(text);
    SearchDrawerContent search(text, controller().drawer(), services);
    archive->resize(214, 400);
    archive->tabs().setCurrentIndex(0);
    archive->show();
    search.resize(214, 400);
    search.show();
    // Gives both cards their real size; the clicks below need a text block that covers the clicked
    // point.
    QApplication::processEvents();
    click(archive->previewCard()->textBlock()->viewport());
    click(search.findChild<ClipDrawerPreviewCard*>()->textBlock()->viewport());
    // Both cards open the editor, but only the archive drawer's model has a print callback
    // attached, so one line appears.
    EXPECT_EQ(console, QStringList {"Card tapped"});
    EXPECT_EQ(edited, (QStringList {"loose clip", "loose clip"}));
}

TEST_F(ArchiveWidgetsTest, ThePreviewTabShowsNoClipOnceAnotherArchiveIsActive)
{
    auto loose = store->activeClipSet()->clips()[1];
    auto view = drawerView(loose);
    view->resize(214, 400);
    view->show();
    QApplication::processEvents();
    // The title box is kept across the changes, while the preview card is fetched again each time
    // because an update can replace it.
    auto* title = &view->titleBox();
    EXPECT_EQ(title->text(), "loose clip");
    EXPECT_EQ(view->previewCard()->preview().text, "loose clip");
    auto& menu = view->hotkeyMenu();
    Q_EMIT menu.aboutToShow();
    // A QPointer becomes null if the list is deleted, so the assertion below tests a live widget.
    QPointer<QListWidget> column = menu.slotList();
    ASSERT_TRUE(column);
    // Kept from before the switch, to be clicked once the clip's archive is no longer active.
    auto stale = column->findItems("c", Qt::MatchExactly);
    ASSERT_EQ(stale.size(), 1);

    // Creating an archive also activates it, and the new one does not contain the clip.
    view->plusButton().click();
    ASSERT_TRUE(view->sheet());
    view->sheetField()->setText("Fresh");
    view->sheetCommit()->click();
    QApplication::processEvents();
    ASSERT_EQ(store->activeClipSetName(), "Fresh");
    EXPECT_TRUE(title->text().isEmpty());
    EXPECT_EQ(view->previewCard()->preview().kind, ClipPreview::Kind::title);
    EXPECT_TRUE(view->previewCard()->preview().text.isEmpty()) << "as with no selection";
    Q_EMIT column->itemClicked(stale[0]);
    EXPECT_EQ(sounds.played.count(QStringLiteral("beep")), 1) << "a slot offered before the change beeps";
    // The value -1 means no slot: the late click was refused instead of assigning 12.
    EXPECT_EQ(loose->hotkeyID, -1);
    Q_EMIT menu.aboutToShow();
    EXPECT_TRUE(menu.actions().isEmpty());

    // Row 0 is the original archive. The drawer shows the clip again without being given it anew,
    // so it kept hold of it while showing none.
    view->archiveList().setCurrentRow(0);
    QApplication::processEvents();
    EXPECT_EQ(title->text(), "loose clip");
    EXPECT_EQ(view->previewCard()->preview().text, "loose clip");
}

TEST_F(ArchiveWidgetsTest, ToolsMenuRunsTheHistoryDrawersToolsOnTheClipAndThePreviewFollows)
{
    InMemoryWorkspace workspace;
    ScriptedSavePanel savePanel;
    QTemporaryDir runtime;
    // Installed before the drawer is made, so its tools menu has tools to list.
    store->installClipTools(std::make_shared<ClipTools>(ClipTools::Platform {pasteboard, workspace, alerts, scheduler, savePanel, nullptr},
        ClipTools::Options {.runtimeFolder = runtime.path()}));
    auto loose = store->activeClipSet()->clips()[1];
    auto view = drawerView(loose);
    auto actions = view->toolsButton().menu()->actions();
    ASSERT_EQ(actions.size(), 1 + 5 + 23);
    EXPECT_EQ(actions[0]->text(), localizedString("browser.services"));
    auto* card = view->previewCard();
    QAction* uppercase = nullptr;
    QAction* editor = nullptr;
    // Looks actions up by their localized text, which holds up when the menu order changes.
    for (auto* action : actions) {
        if (action->text() == localizedString("tools.uppercase"))
            uppercase = action;
        if (action->text() == localizedString("tools.openInEditor"))
            editor = action;
    }
    ASSERT_TRUE(uppercase && editor);
    uppercase->trigger();
    // Runs scheduled work first and then Qt's events, so that both the tool's result and the
    // drawer's refresh are in place.
    scheduler.runPending();
    QApplication::processEvents();
    EXPECT_EQ(loose->plainText(), "LOOSE CLIP");
    // The preview follows by building a new card; a card pointer held across a text change is
    // therefore out of date.
    ASSERT_NE(view->previewCard(), card);
    EXPECT_EQ(view->previewCard()->textBlock()->toPlainText(), "LOOSE CLIP");
    editor->trigger();
    // The recorded title is in capitals too, so the clip's title followed its new text.
    EXPECT_EQ(edited, QStringList {"LOOSE CLIP"});
    EXPECT_TRUE(console.isEmpty()) << "only the card prints";
}

TEST_F(ArchiveWidgetsTest, LooksRightInALightAndADarkPalette)
{
    // Needed later, when typing "work" makes the sheet show its error for the screenshot.
    store->createArchive("Work");
    auto original = QApplication::palette();
    window->view().setToolbar(new ArchiveBrowserToolbar(ArchiveToolbarCommands(*store, {}), {}));
    auto titled = clip("A title that is much longer than sixty characters, so it is cut short at the end");
    titled->hotkeyID = 36;
    store->activeClipSet()->clips.modify([&](auto& list) { list.push_back(titled); });
    scheduler.runPending();
    for (auto [name, palette] : {std::pair {"light", original}, std::pair {"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        // Selects row 1, the row whose title contrast is measured below.
        controller().selectedID = store->activeClipSet()->clips()[1]->id();
        window->update();
        QApplication::processEvents();
        auto browser = window->grab().toImage();
        // The selected row's title reads against the selection.
        auto selected = list().visualRect(list().model()->index(1, 0)).translated(list().viewport()->mapTo(window.get(), QPoint()));
        auto ratio = browser.devicePixelRatio();
        // Widget geometry is in logical pixels but the grabbed image is in device pixels. At a
        // ratio of 2, a 100 by 20 rectangle at (40, 2) becomes 200 by 40 at (80, 4).
        auto scaled = [ratio](QRect r) { return QRect(r.topLeft() * ratio, r.size() * ratio); };
        // Samples the left half of the row, starting 40 pixels in, and takes the background from a
        // point 3 pixels inside the right edge. More than 120 of the 255 lightness steps must
        // separate them.
        EXPECT_GT(strongestDifference(browser, scaled(selected.adjusted(40, 2, -selected.width() / 2, -2)),
                      QPoint(int((selected.right() - 3) * ratio), int(selected.center().y() * ratio))), 120)
            << "selected title";
        controller().isControlPressed = true;
        auto withControl = window->view().list().viewport()->grab().toImage();
        // Put back at once, so the next palette's window is not drawn with the Control badges.
        controller().isControlPressed = false;
        auto preview = drawerView(store->activeClipSet()->clips()[0]);
        preview->resize(214, 300);
        preview->tabs().setCurrentIndex(0);
        preview->show();
        QApplication::processEvents();
        // The title reads against its box, and the box stays one line tall.
        auto shot = preview->grab().toImage();
        auto box = QRect(preview->titleBox().mapTo(preview.get(), QPoint()), preview->titleBox().size());
        EXPECT_LE(box.height(), 40);
        auto pr = shot.devicePixelRatio();
        // The strip starts 12 pixels in and leaves out 10 at the top and bottom, which keeps the
        // box's border from passing as text; a box 30 tall leaves a strip of 10.
        EXPECT_GT(strongestDifference(shot, QRect(QPoint(box.left() + 12, box.top() + 10) * pr, QSize(60, box.height() - 20) * pr),
                      QPoint(int((box.right() - 6) * pr), int(box.center().y() * pr))), 120)
            << "drawer title";
        auto archives = drawerView(store->activeClipSet()->clips()[0]);
        archives->resize(214, 300);
        archives->tabs().setCurrentIndex(1);
        archives->show();
        archives->plusButton().click();
        ASSERT_TRUE(archives->sheet());
        archives->sheetField()->setText("work");
        QApplication::processEvents();
        auto sheet = archives->sheet()->grab().toImage();
        // Each drawer column takes 234 pixels, 214 for the drawer and 20 for the gap, so the
        // browser starts at 10 + 2 * 234 = 478. The minimum height of 410 leaves room for the
        // 300-pixel drawers and the Control strip.
        QImage all(browser.width() + 2 * 234 + sheet.width() + 40, std::max(browser.height(), 320) + 90, QImage::Format_RGB32);
        all.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&all);
        painter.drawImage(QPoint(10, 10), preview->grab().toImage());
        painter.drawImage(QPoint(244, 10), archives->grab().toImage());
        painter.drawImage(QPoint(478, 10), browser);
        painter.drawImage(QPoint(488 + browser.width(), 10), sheet);
        painter.drawImage(QPoint(488 + browser.width(), 200), withControl.copy(0, 0, withControl.width(), 60));
        // Ends painting before the image is saved.
        painter.end();
        // Saving does not create directories, so the folder must exist first.
        QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
        // The picture is meant for viewing; the test checks only that it was written, one file per
        // palette.
        EXPECT_TRUE(all.save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/archive-browser-%1-offscreen.png").arg(QLatin1String(name))));
        // Closes the open sheet before its drawer is destroyed at the end of this pass.
        archives->sheet()->reject();
    }
    // The palette belongs to the whole application, so later tests in this process would otherwise
    // run in the dark one.
    QApplication::setPalette(original);
}
