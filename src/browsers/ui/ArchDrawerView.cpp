/*
 * Builds the archive drawer's two tabs once and then redraws them from the model. A store change
 * asks m_render for a later render(), which replaces the preview if the clip differs, rebuilds the
 * archive list and refreshes an open name sheet. User actions go the other way, from the widgets
 * into the model. The hotkey and types menus are filled as they open, and the name sheet lives
 * from openSheet() until its dialog finishes, with the model's sheet value deciding which one it
 * is.
 */
#include "browsers/ui/ArchDrawerView.h"

#include "browsers/DrawerController.h"
#include "browsers/ui/BrowserSymbols.h"
#include "browsers/ui/ClipDetailDrawerView.h"
#include "browsers/ui/ClipDrawerPreviewCard.h"
#include "browsers/ui/DrawerTitleBox.h"
#include "browsers/ui/SlotMenu.h"
#include "model/ArchiveSlots.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "platform/StringCatalog.h"
#include "store/ClipboardStore.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using BrowserSymbols::Symbol;

QToolButton* actionButton(Symbol symbol, char const* helpKey, int maximumWidth, QWidget* parent)
{
    return BrowserSymbols::drawerButton(symbol, StringCatalog::shared().text(QString::fromLatin1(helpKey)), maximumWidth, parent);
}

QPushButton* barButton(Symbol symbol, char const* helpKey, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    // The icon takes its colours from the parent's palette, so parent must not be null.
    button->setIcon(BrowserSymbols::icon(symbol, 18, parent->palette()));
    button->setIconSize(QSize(18, 18));
    button->setFlat(true);
    button->setToolTip(StringCatalog::shared().text(QString::fromLatin1(helpKey)));
    button->setFixedSize(28, 24);
    return button;
}

}

ArchDrawerView::ArchDrawerView(std::unique_ptr<ArchDrawerModel> model, DrawerController& drawer, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_drawer(drawer)
    , m_replacedCards(drawer.scheduler())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->addTab(makeClipTab(), localizedString(QStringLiteral("browser.tab.preview")));
    m_tabs->addTab(makeArchiveTab(), localizedString(QStringLiteral("browser.tab.archive")));
    // The tab is restored from the drawer controller, which outlasts this view's content; a value
    // other than 1 means the first tab. The signal is connected afterwards, so restoring writes
    // nothing back.
    m_tabs->setCurrentIndex(m_drawer.selectedDrawerTab == 1 ? 1 : 0);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { m_drawer.selectedDrawerTab = index; });
    layout->addWidget(m_tabs);
    auto& store = m_model->store;
    // The subscriptions live in m_storeChanges, which is declared after m_render and so is
    // destroyed before the object its callbacks use.
    m_storeChanges.push_back(store.objectWillChange.sink([this] { m_render.request(); }));
    m_storeChanges.push_back(store.clipSets.sink([this](auto const&) { m_render.request(); }));
    m_storeChanges.push_back(store.activeClipSetName.sink([this](auto const&) { m_render.request(); }));
    // The first fill of the archive list; it touches widgets of both tabs, so both must have been
    // built.
    render();
}

ArchDrawerView::~ArchDrawerView() = default;

QWidget* ArchDrawerView::makeClipTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(16);
    m_title = new DrawerTitleBox(tab);
    m_title->setText(m_model->title());
    layout->addWidget(m_title);
    // Set before replacePreview(), which puts the card into this layout.
    m_clipLayout = layout;
    replacePreview();

    auto* bar = new QHBoxLayout;
    bar->setSpacing(18);
    bar->addStretch();
    m_tools = actionButton(Symbol::hammer, catalogKey("browser.help.toolsOnClip"), 100, tab);
    auto* toolsMenu = new QMenu(m_tools);
    ClipDetailDrawerView::addClipTools(*toolsMenu, this, [this](ClipDrawerTools::Tool tool) { m_model->runTool(tool); });
    m_tools->setMenu(toolsMenu);
    m_hotkey = actionButton(Symbol::hotkey, catalogKey("browser.help.assignHotkey"), 150, tab);
    m_hotkeyMenu = new SlotMenu(*m_hotkey);
    // Filled at each opening, so the free slots are those of that moment and render() need not
    // touch the menu.
    connect(m_hotkeyMenu, &QMenu::aboutToShow, this, [this] { fillHotkeyMenu(); });
    auto* trash = actionButton(Symbol::trash, catalogKey("browser.help.deletePermanently"), QWIDGETSIZE_MAX, tab);
    connect(trash, &QToolButton::clicked, this, [this] { m_model->deleteTapped(); });
    m_types = actionButton(Symbol::tag, catalogKey("browser.help.pasteboardTypes"), 100, tab);
    auto* typesMenu = new QMenu(m_types);
    connect(typesMenu, &QMenu::aboutToShow, this, [this] { fillTypesMenu(); });
    m_types->setMenu(typesMenu);
    for (auto* button : {m_tools, m_hotkey, static_cast<QToolButton*>(trash), m_types})
        bar->addWidget(button);
    bar->addStretch();
    layout->addLayout(bar);
    return tab;
}

QWidget* ArchDrawerView::makeArchiveTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    m_archives = new QListWidget(tab);
    m_archives->setMinimumWidth(150);
    m_archives->setFrameShape(QFrame::NoFrame);
    connect(m_archives, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // render() clears the list and sets the current row itself, which also emits this signal.
        // Without the flag a redraw would select archives in the model. The item is null when the
        // list loses its current row.
        if (m_rendering || !item)
            return;
        m_model->selectArchive(QUuid::fromString(item->data(Qt::UserRole).toString()));
    });
    layout->addWidget(m_archives, 1);
    auto* divider = new QFrame(tab);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(4);
    m_plus = barButton(Symbol::plus, catalogKey("browser.help.newArchive"), tab);
    m_minus = barButton(Symbol::minus, catalogKey("browser.help.deleteArchive"), tab);
    m_rename = barButton(Symbol::pencil, catalogKey("browser.help.renameArchive"), tab);
    connect(m_plus, &QPushButton::clicked, this, [this] {
        // Comes before openSheet(), which reads the kind of sheet and the starting name from the
        // model.
        m_model->beginNewArchive();
        openSheet();
    });
    connect(m_minus, &QPushButton::clicked, this, [this] { m_model->deleteActiveArchive(); });
    connect(m_rename, &QPushButton::clicked, this, [this] {
        m_model->beginRename();
        openSheet();
    });
    bar->addWidget(m_plus);
    bar->addWidget(m_minus);
    bar->addWidget(m_rename);
    bar->addStretch();
    layout->addLayout(bar);
    return tab;
}

void ArchDrawerView::replacePreview()
{
    auto clip = m_model->shownClip();
    // Together with the hash this records what the card shows, for render() to compare. The
    // pointer doesn't keep the clip alive and serves for comparison alone, so it must not be
    // dereferenced.
    m_shownClip = clip.get();
    m_shownHash = clip ? clip->contentHash : 0;
    auto* card = new ClipDrawerPreviewCard(clip.get(), m_model->store.prefs.textMagnification());
    card->onPressed = [this] { m_model->previewTapped(); };
    ClipDrawerPreviewCard::swap(*m_clipLayout, m_card, card, -1, m_replacedCards);
}

void ArchDrawerView::render()
{
    m_title->setText(m_model->title());
    // A tool rewrote the clip, or another archive became active: the preview follows.
    auto clip = m_model->shownClip();
    // The pointer tells a different clip, the hash the same object with new content. If both
    // match, the card stays and the preview isn't rebuilt for an unrelated store change. With no
    // clip before or now, both pointers are null and nothing happens.
    if (clip.get() != m_shownClip || (clip && clip->contentHash != m_shownHash))
        replacePreview();
    // Stays set until the list is rebuilt and its current row chosen, to silence the selection
    // handler.
    m_rendering = true;
    auto rows = m_model->archives();
    auto selected = m_model->selectedArchiveID();
    m_archives->clear();
    for (auto const& row : rows) {
        auto* item = new QListWidgetItem(m_archives);
        // Kept as a string, which the selection handler turns back into the id with
        // QUuid::fromString().
        item->setData(Qt::UserRole, row.id.toString());
        item->setText(row.name);
        item->setData(Qt::ToolTipRole, row.name);
        // The catalogue text carries %lld as its placeholder, which Qt's arg() doesn't know, so it
        // is replaced by hand; a count of 12 puts 12 in its place.
        auto count = localizedString(QStringLiteral("browser.archive.clipCount")).replace(QStringLiteral("%lld"), QString::number(row.clipCount));
        auto* label = new QWidget;
        auto* line = new QHBoxLayout(label);
        line->setContentsMargins(6, 2, 6, 2);
        auto* name = new QLabel(row.name, label);
        name->setTextFormat(Qt::PlainText);
        // The name's own width is ignored, so a long name is cut to the space left and doesn't
        // push the count out of the row.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* number = new QLabel(count, label);
        // The secondary style: the text colour, faded.
        QPalette faded = number->palette();
        QColor secondary = faded.color(QPalette::WindowText);
        secondary.setAlphaF(0.55);
        faded.setColor(QPalette::WindowText, secondary);
        number->setPalette(faded);
        QFont small = number->font();
        small.setPixelSize(11);
        number->setFont(small);
        line->addWidget(name, 1);
        line->addWidget(number);
        // The label widget draws the name, so the item's own text is emptied, or it would be
        // painted under the widget.
        item->setText({});
        // The list sizes a row from its item, not from the widget set on it, so the label's size
        // is handed over.
        item->setSizeHint(label->sizeHint());
        m_archives->setItemWidget(item, label);
        if (selected && row.id == *selected)
            m_archives->setCurrentItem(item);
    }
    m_minus->setEnabled(m_model->canDeleteArchive());
    m_rendering = false;
    // An archive added or renamed in the store can change whether the typed name is acceptable, so
    // an open sheet is checked again too.
    renderSheet();
}

void ArchDrawerView::fillHotkeyMenu()
{
    auto* menu = m_hotkeyMenu;
    menu->clear();
    // Without a clip the menu stays empty.
    if (!m_model->shownClip())
        return;
    auto free = m_model->freeHotkeySlots();
    auto* first = menu->addAction(localizedString(QStringLiteral("browser.applyFirstHotkey")), this, [this] { m_model->applyFirstHotkey(); });
    // With no free slot the entry stays visible but disabled, and the list of slots below is left
    // out along with its separator.
    first->setEnabled(!free.empty());
    menu->addAction(localizedString(QStringLiteral("browser.copyToHistory")), this, [this] { m_model->copyToHistory(); });
    if (free.empty())
        return;
    menu->addSeparator();
    menu->addSlots(free, [this](std::int64_t slot) { m_model->assignClipSlot(slot); });
}

void ArchDrawerView::fillTypesMenu()
{
    auto* menu = m_types->menu();
    menu->clear();
    auto types = m_model->pasteboardTypes();
    if (types.isEmpty()) {
        menu->addAction(localizedString(QStringLiteral("browser.noPasteboardTypes")))->setEnabled(false);
        return;
    }
    for (auto const& type : types)
        menu->addAction(type, this, [this, type] {
            // The write waits for the menu to close, as every pasteboard write of a menu.
            QPointer<ArchDrawerView> self(this);
            // The zero timer fires once control is back in the event loop. With this view as its
            // context, Qt drops the call if the view is destroyed first.
            QTimer::singleShot(0, this, [self, type] {
                if (self)
                    self->m_model->copyTypeToPasteboard(type);
            });
        });
}

void ArchDrawerView::openSheet()
{
    // Nothing opens unless the model has entered one of its sheet states.
    if (m_model->sheet == ArchDrawerModel::Sheet::none)
        return;
    auto* sheet = new QDialog(window());
    // The dialog deletes itself on closing, so the pointers to it and its children must be cleared
    // when it finishes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setObjectName(QStringLiteral("archiveNameSheet"));
    bool renaming = m_model->sheet == ArchDrawerModel::Sheet::rename;
    sheet->setWindowTitle((renaming ? localizedString(QStringLiteral("browser.renameClipSet")) : localizedString(QStringLiteral("browser.enterClipSetName"))));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    // The sheet grows and shrinks with its error line.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* heading = new QLabel(sheet->windowTitle(), sheet);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    // The field gets its starting text before textChanged is connected, so this isn't reported as
    // typing.
    m_sheetField = new QLineEdit(m_model->sheetName, sheet);
    m_sheetField->setPlaceholderText(localizedString(QStringLiteral("browser.archive.name")));
    m_sheetField->setFixedWidth(200);
    layout->addWidget(m_sheetField, 0, Qt::AlignHCenter);
    m_sheetError = new QLabel(sheet);
    m_sheetError->setTextFormat(Qt::PlainText);
    m_sheetError->setWordWrap(true);
    m_sheetError->setFixedWidth(200);
    m_sheetError->setStyleSheet(QStringLiteral("color: #d0211c;"));
    QFont caption = m_sheetError->font();
    caption.setPixelSize(11);
    m_sheetError->setFont(caption);
    layout->addWidget(m_sheetError);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(localizedString(QStringLiteral("common.cancel")), sheet);
    m_sheetCommit = new QPushButton((renaming ? localizedString(QStringLiteral("browser.renameButton")) : localizedString(QStringLiteral("common.create"))), sheet);
    m_sheetCommit->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_sheetCommit);
    layout->addLayout(buttons);
    connect(m_sheetField, &QLineEdit::textChanged, this, [this](QString const& typed) {
        // The model must have the new name before renderSheet() asks it for the error and whether
        // the commit is allowed.
        m_model->sheetName = typed;
        renderSheet();
    });
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    connect(m_sheetCommit, &QPushButton::clicked, this, [this] {
        m_model->commitSheet();
        // The model shows success by returning to no sheet. Otherwise the dialog stays open with
        // the typed name, for another try.
        if (m_model->sheet == ArchDrawerModel::Sheet::none && m_sheet)
            m_sheet->accept();
    });
    // Emitted after accept and reject alike, so Cancel, Escape and a successful commit share this
    // clean-up. A null m_sheet then makes renderSheet() do nothing.
    connect(sheet, &QDialog::finished, this, [this] {
        m_model->closeSheet();
        m_sheet = nullptr;
        m_sheetField = nullptr;
        m_sheetError = nullptr;
        m_sheetCommit = nullptr;
    });
    // Set before renderSheet(), which returns at once without it; the error line and the button
    // are then right when the dialog first appears.
    m_sheet = sheet;
    renderSheet();
    sheet->open();
}

void ArchDrawerView::renderSheet()
{
    // render() calls this on every redraw, mostly with no sheet open.
    if (!m_sheet)
        return;
    auto error = m_model->sheetError();
    m_sheetError->setText(error ? error->errorDescription() : QString());
    m_sheetError->setVisible(error.has_value());
    m_sheetCommit->setEnabled(m_model->canCommitSheet());
}
