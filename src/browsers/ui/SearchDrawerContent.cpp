#include "browsers/ui/SearchDrawerContent.h"

#include "browsers/DrawerController.h"
#include "browsers/ui/BrowserSymbols.h"
#include "browsers/ui/ClipDrawerPreviewCard.h"
#include "browsers/ui/SlotMenu.h"
#include "model/ArchiveSlots.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "platform/StringCatalog.h"
#include "store/ClipboardStore.h"

#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString catalogText(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }

}

SearchDrawerContent::Factory SearchDrawerContent::factory(Services services)
{
    return [services](std::shared_ptr<ClipboardItem> const& clip, DrawerController& drawer) -> QWidget* {
        return new SearchDrawerContent(clip, drawer, services);
    };
}

SearchDrawerContent::SearchDrawerContent(std::shared_ptr<ClipboardItem> const& clip, DrawerController& drawer, Services services)
    : m_services(std::move(services))
    , m_model(clip, m_services.store, m_services.scheduler,
          // The drawer's callbacks are read when used: the window wires them on every show.
          [&drawer](auto const& c) {
              if (drawer.onClipDeleted)
                  drawer.onClipDeleted(c);
          },
          [&drawer](auto const& c, int index) {
              if (drawer.onClipMovedToArchive)
                  drawer.onClipMovedToArchive(c, index);
          })
{
    setObjectName(QStringLiteral("SearchDrawerContent"));
    auto* layout = new QVBoxLayout(this);
    // The panel pads its content and draws the outline.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(makePreview(), 1);
    layout->addWidget(makeActionBar(), 0, Qt::AlignHCenter);
}

QWidget* SearchDrawerContent::makePreview()
{
    auto const& clip = m_model.clip();
    auto* card = new ClipDrawerPreviewCard(clip.get(), m_services.store.prefs.textMagnification(), this);
    card->onPressed = [this] { openInEditor(); };
    return card;
}

QWidget* SearchDrawerContent::makeActionBar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);

    m_hotkeyMenu = static_cast<SlotMenu*>(menuButton(BrowserSymbols::Symbol::hotkey, "browser.help.assignHotkey", 150, row, [this] { fillHotkeyMenu(); }));

    auto* trash = BrowserSymbols::drawerButton(BrowserSymbols::Symbol::trash, catalogText("browser.help.deletePermanently"), QWIDGETSIZE_MAX, bar);
    trash->setObjectName(QStringLiteral("deleteButton"));
    connect(trash, &QToolButton::clicked, this, [this] { m_model.deleteClip(); });
    row->addWidget(trash);

    m_typesMenu = menuButton(BrowserSymbols::Symbol::tag, "browser.help.pasteboardTypes", 100, row, [this] { fillTypesMenu(); });
    // Menus are filled when they open; filled now too, so that they can be read at once.
    fillHotkeyMenu();
    fillTypesMenu();
    return bar;
}

// A menu behind an icon button, filled again each time it opens.
QMenu* SearchDrawerContent::menuButton(BrowserSymbols::Symbol symbol, char const* helpKey, int maximumWidth, QHBoxLayout* row, std::function<void()> fill)
{
    auto* button = BrowserSymbols::drawerButton(symbol, catalogText(helpKey), maximumWidth, row->parentWidget());
    QMenu* menu = symbol == BrowserSymbols::Symbol::hotkey ? new SlotMenu(*button) : new QMenu(button);
    connect(menu, &QMenu::aboutToShow, this, std::move(fill));
    button->setMenu(menu);
    row->addWidget(button);
    return menu;
}

void SearchDrawerContent::fillHotkeyMenu()
{
    m_hotkeyMenu->clear();
    if (!m_model.clip())
        return;
    auto free = m_model.freeHotkeySlots();
    auto* first = m_hotkeyMenu->addAction(catalogText("browser.applyFirstHotkey"), this, [this] { m_model.applyFirstHotkey(); });
    first->setEnabled(!free.empty());
    if (free.empty())
        return;
    m_hotkeyMenu->addSeparator();
    m_hotkeyMenu->addSlots(free, [this](std::int64_t slot) { m_model.moveClipToSlot(slot); });
}

void SearchDrawerContent::fillTypesMenu()
{
    m_typesMenu->clear();
    auto types = m_services.pasteboard ? m_model.pasteboardTypes() : QStringList();
    if (types.isEmpty()) {
        m_typesMenu->addAction(catalogText("browser.noPasteboardTypes"))->setEnabled(false);
        return;
    }
    for (auto const& type : types) {
        auto label = QFontMetrics(m_typesMenu->font()).elidedText(type, Qt::ElideMiddle, 200);
        m_typesMenu->addAction(label, this, [this, type] { m_model.copyTypeToPasteboard(type, *m_services.pasteboard); });
    }
}

void SearchDrawerContent::openInEditor()
{
    auto const& clip = m_model.clip();
    if (!clip || !m_services.openInEditor || m_services.openInEditor(*clip))
        return;
    QMessageBox box(QMessageBox::Warning, QString(), catalogText("alert.file.createFailed"), QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(catalogText("common.ok"));
    box.exec();
}
