/*
 * Shows one clip in a drawer as a title, a preview card and a row of action buttons, and hands
 * every action to the model. The factory builds a model for the clip, links its delete and move
 * reports to the drawer, and gives it to the view, which owns it. After that, store changes
 * request a render through m_render; render() refreshes the title and replaces the card only when
 * the clip's content hash differs from the one last shown. The hotkey and type menus are rebuilt
 * from the model at each opening.
 */
#include "browsers/ui/ClipDetailDrawerView.h"

#include "browsers/DrawerController.h"
#include "browsers/ui/BrowserSymbols.h"
#include "browsers/ui/ClipDrawerPreviewCard.h"
#include "browsers/ui/DrawerTitleBox.h"
#include "browsers/ui/SlotMenu.h"
#include "model/ArchiveSlots.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "platform/StringCatalog.h"
#include "store/ClipboardStore.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using BrowserSymbols::Symbol;

// Keys of the tables below are marked with catalogKey where they are written.
QString catalogText(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }

}

// The returned function keeps the store by address and copies the platform and the editor
// callback, so the store must outlive the function and the views it makes.
ClipDetailDrawerView::Factory ClipDetailDrawerView::factory(ClipboardStore& store, ClipDetailDrawerModel::Platform platform,
    std::function<bool(ClipboardItem const&)> openInEditor)
{
    return [store = &store, platform, openInEditor](std::shared_ptr<ClipboardItem> const& clip, DrawerController& drawer) -> QWidget* {
        auto model = std::make_unique<ClipDetailDrawerModel>(clip, *store, platform);
        // The drawer's callbacks are read when used: the window wires them on every show.
        model->onDelete = [&drawer](std::shared_ptr<ClipboardItem> const& c) {
            if (drawer.onClipDeleted)
                drawer.onClipDeleted(c);
        };
        // The slot index is passed on unchanged; when the drawer has no callback for moves, the
        // report is dropped.
        model->onMovedToArchive = [&drawer](std::shared_ptr<ClipboardItem> const& c, int index) {
            if (drawer.onClipMovedToArchive)
                drawer.onClipMovedToArchive(c, index);
        };
        model->openInEditor = openInEditor;
        return new ClipDetailDrawerView(std::move(model));
    };
}

// The initializer of m_replacedCards reads m_model, so m_model has to stay declared before it in
// the class.
ClipDetailDrawerView::ClipDetailDrawerView(std::unique_ptr<ClipDetailDrawerModel> model, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_replacedCards(m_model->scheduler())
{
    setObjectName(QStringLiteral("ClipDetailDrawerView"));
    m_layout = new QVBoxLayout(this);
    // The panel pads its content and draws the outline.
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_layout->addWidget(makeTitleBox());
    replacePreview();
    m_layout->addWidget(makeActionBar(), 0, Qt::AlignHCenter);
    // Subscribed last, once the title and card exist, because render() writes to m_title without
    // testing it.
    m_storeChanges = m_model->store.objectWillChange.sink([this] { m_render.request(); });
}

ClipDetailDrawerView::~ClipDetailDrawerView() = default;

QWidget* ClipDetailDrawerView::makeTitleBox()
{
    m_title = new DrawerTitleBox(this);
    // Runs after m_title is set, since render() uses it. No card exists at this point, so the test
    // of m_card there keeps this first call from building a preview.
    render();
    return m_title;
}

void ClipDetailDrawerView::replacePreview()
{
    auto const& clip = m_model->clip;
    // Records what the new card shows, with 0 for no clip. Without this, render() would see a
    // difference every time and keep replacing the card.
    m_shownHash = clip ? clip->contentHash : 0;
    auto* card = new ClipDrawerPreviewCard(clip.get(), m_model->store.prefs.textMagnification(), this);
    card->onPressed = [this] { m_model->openClipInEditor(); };
    ClipDrawerPreviewCard::swap(*m_layout, m_card, card, 1, m_replacedCards);
}

// A maximumWidth of 0 means a plain button: its width is unlimited and the result is null. The
// trash button passes 0 and gets no menu, while the hammer passes 100 and gets an empty QMenu for
// the caller to fill. The bar must already have its layout. Each new button is appended to
// m_buttons.
QMenu* ClipDetailDrawerView::addMenuButton(int symbol, char const* helpKey, int maximumWidth, QWidget* bar)
{
    auto* button = BrowserSymbols::drawerButton(Symbol(symbol), catalogText(helpKey), maximumWidth ? maximumWidth : QWIDGETSIZE_MAX, bar);
    bar->layout()->addWidget(button);
    m_buttons.push_back(button);
    if (!maximumWidth)
        return nullptr;
    if (Symbol(symbol) == Symbol::hotkey)
        return new SlotMenu(*button);
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    return menu;
}

QWidget* ClipDetailDrawerView::makeActionBar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    m_toolsMenu = addMenuButton(int(Symbol::hammer), catalogKey("browser.help.toolsOnClip"), 100, bar);
    // The cast is valid only because addMenuButton returns a SlotMenu for the hotkey symbol when
    // the width is not 0; the two places must change together.
    m_hotkeyMenu = static_cast<SlotMenu*>(addMenuButton(int(Symbol::hotkey), catalogKey("browser.help.assignHotkey"), 150, bar));
    addMenuButton(int(Symbol::trash), catalogKey("browser.help.deletePermanently"), 0, bar);
    // back() is the trash button only until the next addMenuButton call, so its name and its
    // connection are set right here.
    m_buttons.back()->setObjectName(QStringLiteral("deleteButton"));
    connect(m_buttons.back(), &QToolButton::clicked, this, [this] { m_model->deleteTapped(); });
    m_typesMenu = addMenuButton(int(Symbol::tag), catalogKey("browser.help.pasteboardTypes"), 100, bar);
    connect(m_hotkeyMenu, &QMenu::aboutToShow, this, [this] { fillHotkeyMenu(); });
    connect(m_typesMenu, &QMenu::aboutToShow, this, [this] { fillTypesMenu(); });
    // The slots and types are listed as their menus open; the tools never change.
    fillToolsMenu();
    return bar;
}

void ClipDetailDrawerView::fillToolsMenu()
{
    addClipTools(*m_toolsMenu, this, [this](ClipDrawerTools::Tool tool) { m_model->runTool(tool); });
}

// Uses only its arguments, so another owner can fill a menu with the same tools. The run function
// is copied into every action, and the connections end when the context object is destroyed.
void ClipDetailDrawerView::addClipTools(QMenu& menu, QObject* context, std::function<void(ClipDrawerTools::Tool)> const& run)
{
    menu.addAction(localizedString(QStringLiteral("browser.services")));
    for (auto const& section : ClipDrawerTools::sections()) {
        // Unlike in the toolbar's menus, the first section gets a separator too, because an entry
        // already stands above it: two sections give two separators.
        menu.addSeparator();
        for (auto const& item : section)
            menu.addAction(catalogText(item.key), context, [run, tool = item.tool] { run(tool); });
    }
}

void ClipDetailDrawerView::fillHotkeyMenu()
{
    // The menu is filled again at each opening; without the clear its entries would pile up.
    m_hotkeyMenu->clear();
    if (!m_model->hasHotkeyMenu())
        return;
    // Read once, so that the enabled state and the list below agree. With no free slot the first
    // entry is disabled, copying to the history remains available, and the menu ends without a
    // separator.
    auto const free = m_model->freeHotkeySlots();
    m_hotkeyMenu->addAction(localizedString(QStringLiteral("browser.applyFirstHotkey")), this, [this] { m_model->applyFirstHotkey(); })->setEnabled(!free.empty());
    m_hotkeyMenu->addAction(localizedString(QStringLiteral("browser.copyToHistory")), this, [this] { m_model->copyToHistory(); });
    if (free.empty())
        return;
    m_hotkeyMenu->addSeparator();
    m_hotkeyMenu->addSlots(free, [this](std::int64_t slot) { m_model->moveClipToSlot(slot); });
}

void ClipDetailDrawerView::fillTypesMenu()
{
    m_typesMenu->clear();
    auto const types = m_model->pasteboardTypes();
    if (types.isEmpty()) {
        // A disabled line stands in for the list when the clip has no types, so the menu does not
        // open empty.
        m_typesMenu->addAction(localizedString(QStringLiteral("browser.noPasteboardTypes")))->setEnabled(false);
        return;
    }
    QFontMetrics metrics(m_typesMenu->font());
    for (auto const& type : types) {
        // Only the label is shortened, in the middle, to 100 pixels, so both ends of a long type
        // name remain readable. The callback captures the full name, which is what gets copied.
        auto* action = m_typesMenu->addAction(metrics.elidedText(type, Qt::ElideMiddle, 100), this,
            [this, type] { m_model->copyTypeToPasteboard(type); });
        action->setToolTip(type);
    }
}

// The title is set on every call, while the card depends on the hash: a change that leaves the
// content alone costs only the setText.
void ClipDetailDrawerView::render()
{
    auto const& clip = m_model->clip;
    m_title->setText(m_model->title());
    // A tool rewrote the clip: its preview follows. Other changes leave the preview alone.
    if (m_card && clip && clip->contentHash != m_shownHash)
        replacePreview();
}

