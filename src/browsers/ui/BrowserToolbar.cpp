/*
 * Builds the toolbar once, in the constructor, and turns each press or menu choice into a call on
 * one of the hooks or sort actions it was given. Each menu button is created before its menu is
 * filled, because the fill steps write through the menu pointer that addMenuButton sets. The hooks
 * live in m_hooks for the toolbar's whole life, and the callbacks reach them through the toolbar.
 * Quick toggles also work the other way: a change reported by m_quickPrefs updates the ticks in
 * the Prefs menu.
 */
#include "browsers/ui/BrowserToolbar.h"

#include "browsers/BrowserQuickPrefsMenu.h"
#include "platform/StringCatalog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

QString catalogText(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }

// An unset hook makes the press do nothing; calling an empty std::function would throw.
void run(std::function<void()> const& hook)
{
    if (hook)
        hook();
}

// Sections without headers, drawn as groups divided by separators.
template<typename Sections, typename AddItem>
void addSections(QMenu& menu, Sections const& sections, AddItem const& addItem)
{
    // The separator goes before a section, not after it, so none trails at the end: three sections
    // give two separators.
    bool first = true;
    for (auto const& section : sections) {
        if (!first)
            menu.addSeparator();
        first = false;
        for (auto const& item : section)
            addItem(item);
    }
}

}

BrowserToolbar::BrowserToolbar(SortSections sort, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_hooks(std::move(hooks))
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 6, 2, 6);
    layout->setSpacing(2);
    auto* clear = new QPushButton(localizedString(QStringLiteral("browser.clear")), this);
    connect(clear, &QPushButton::clicked, this, [this] { run(m_hooks.clearDrawer); });
    auto* search = new QPushButton(localizedString(QStringLiteral("common.search")), this);
    connect(search, &QPushButton::clicked, this, [this] { run(m_hooks.showSearch); });
    for (auto* button : {clear, search}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setMaximumHeight(22);
        button->setMinimumWidth(0);
        // The Fixed policy takes the size hint, and this maximum caps it at the text width plus
        // 18: a label 40 pixels wide gives a button of at most 58.
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 18);
        layout->addWidget(button);
    }
    layout->addWidget(addMenuButton(catalogKey("browser.sort"), m_sortMenu));
    addSections(*m_sortMenu, sort, [this](SortItem const& item) { m_sortMenu->addAction(catalogText(item.key), this, item.action); });
    // Without tools m_toolsMenu stays null, which is what toolsMenu() then returns.
    if (m_hooks.tools) {
        layout->addWidget(addMenuButton(catalogKey("browser.tools"), m_toolsMenu));
        fillToolsMenu();
    }
    layout->addWidget(addMenuButton(catalogKey("browser.prefs"), m_prefsMenu));
    fillPrefsMenu();
    layout->addStretch();
}

// Defined here because the unique_ptr member needs the complete BrowserQuickPrefsMenu, which the
// header only declares.
BrowserToolbar::~BrowserToolbar() = default;

QToolButton* BrowserToolbar::addMenuButton(char const* key, QMenu*& menu)
{
    auto* button = new QToolButton(this);
    button->setText(catalogText(key));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // QToolButton::setMenu takes no ownership, so the button is made the menu's parent and deletes
    // it.
    menu = new QMenu(button);
    button->setMenu(menu);
    return button;
}

void BrowserToolbar::fillToolsMenu()
{
    auto* tools = m_hooks.tools.get();
    addSections(*m_toolsMenu, BrowserToolsMenu::sections(), [this, tools](BrowserToolsMenu::Entry const& entry) {
        m_toolsMenu->addAction(catalogText(entry.key), this, [tools, item = entry.tool] { tools->choose(item); });
    });
}

void BrowserToolbar::fillPrefsMenu()
{
    // Wraps a command as a menu callback. The command is captured by value because the callback
    // outlives this call, and runPrefs is tested when the item is chosen.
    auto command = [this](BrowserPrefsMenu::Command c) {
        return [this, c] {
            if (m_hooks.runPrefs)
                m_hooks.runPrefs(c);
        };
    };
    auto const& about = BrowserPrefsMenu::firstItem();
    m_prefsMenu->addAction(catalogText(about.key), this, command(about.command));
    m_prefsMenu->addSeparator();
    addSections(*m_prefsMenu, BrowserPrefsMenu::sections(), [&](BrowserPrefsMenu::Item const& item) {
        if (item.command != BrowserPrefsMenu::Command::preferences || !m_hooks.quickPrefs) {
            m_prefsMenu->addAction(catalogText(item.key), this, command(item.command));
            return;
        }
        // An item with a submenu opens it instead of triggering, so the item's own command is
        // repeated as the first entry inside.
        auto* submenu = m_prefsMenu->addMenu(catalogText(item.key));
        submenu->addAction(catalogText(item.key), this, command(item.command));
        addQuickPrefs(*submenu);
    });
}

// The caller must have checked that m_hooks.quickPrefs is set, as it is dereferenced at once.
void BrowserToolbar::addQuickPrefs(QMenu& menu)
{
    m_quickPrefs = std::make_unique<BrowserQuickPrefsMenu>(*m_hooks.quickPrefs);
    std::vector<QAction*> actions;
    for (std::size_t i = 0; i < BrowserQuickPrefsMenu::toggles().size(); ++i) {
        auto* action = menu.addAction(catalogText(BrowserQuickPrefsMenu::toggles()[i].key));
        action->setCheckable(true);
        action->setChecked(m_quickPrefs->isOn(i));
        // Connected to triggered, not toggled: setChecked does not emit triggered, so updating a
        // tick from code cannot call choose again.
        connect(action, &QAction::triggered, this, [this, i] { m_quickPrefs->choose(i); });
        actions.push_back(action);
    }
    // The index passed in is the toggle's position, which matches the order in which the actions
    // were pushed. The captured pointers stay valid because m_quickPrefs is a member and goes
    // before the toolbar's child widgets.
    m_quickPrefs->onChange = [actions](std::size_t i, bool on) {
        QSignalBlocker quiet(actions[i]);
        actions[i]->setChecked(on);
    };
}
