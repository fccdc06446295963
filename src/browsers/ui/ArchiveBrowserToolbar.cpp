#include "browsers/ui/ArchiveBrowserToolbar.h"

#include "platform/StringCatalog.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

void run(std::function<void()> const& hook)
{
    if (hook)
        hook();
}

}

ArchiveBrowserToolbar::ArchiveBrowserToolbar(ArchiveToolbarCommands commands, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_commands(std::move(commands))
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("archiveToolbar"));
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
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 18);
        layout->addWidget(button);
    }
    layout->addWidget(menuButton(catalogKey("browser.sort"), m_sortMenu));
    bool first = true;
    for (auto const& section : ArchiveToolbarCommands::sortMenu()) {
        if (!first)
            m_sortMenu->addSeparator();
        first = false;
        for (auto const& item : section) {
            auto command = item.command;
            m_sortMenu->addAction(StringCatalog::shared().text(QString::fromLatin1(item.key)), this, [this, command] { m_commands.run(command); });
        }
    }
    layout->addWidget(menuButton(catalogKey("browser.prefs"), m_prefsMenu));
    m_prefsMenu->addAction(localizedString(QStringLiteral("browser.prefs.about")), this, [this] { run(m_hooks.showAbout); });
    m_prefsMenu->addSeparator();
    m_prefsMenu->addAction(localizedString(QStringLiteral("browser.prefs.manual")), this, [this] { run(m_hooks.openManual); });
    auto* preferences = m_prefsMenu->addMenu(localizedString(QStringLiteral("browser.prefs.preferences")));
    preferences->addAction(localizedString(QStringLiteral("browser.prefs.preferences")), this, [this] { run(m_hooks.showPreferences); });
    layout->addStretch();
}

QToolButton* ArchiveBrowserToolbar::menuButton(char const* key, QMenu*& menu)
{
    auto* button = new QToolButton(this);
    button->setText(StringCatalog::shared().text(QString::fromLatin1(key)));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu = new QMenu(button);
    button->setMenu(menu);
    return button;
}
