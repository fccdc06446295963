/*
 * Assembles the preference tabs and keeps three things in step: the visible tab, the navigation's
 * selection and the settings shown. Selection flows both ways between the tab widget and
 * navigation, and a settings change syncs the tabs. The services' references are used after
 * construction, so their targets must outlive the window.
 */
#include "preferences/ui/PreferencesWindow.h"

#include "model/PreferencesManager.h"
#include "platform/StringCatalog.h"
#include "preferences/PreferencesNavigation.h"
#include "preferences/ui/PreferencesTabs.h"

#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

PreferencesWindow::PreferencesWindow(Services services)
    : m_tabs(new QTabWidget(this))
{
    setWindowTitle(localizedString(QStringLiteral("window.preferences")));
    setFixedSize(700, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_tabs);

    auto& prefs = services.prefs;
    m_palettes = new ClipPalettesTabView(prefs);
    // Built before services.system is moved into the system tab below, because it reads alerts
    // from it.
    auto* general = new GeneralTabView(prefs, services.system.alerts);
    m_views = { new SystemTabView(prefs, std::move(services.system)), general, m_palettes,
        new ClipBrowserTabView(prefs),
        new ExclusionListTabView(prefs, services.scheduler, std::move(services.scan), std::move(services.background)) };
    // The order of views and labels must match the values of PreferencesSection, since a tab index
    // is cast to a section and back.
    QString const labels[] = {
        localizedString(QStringLiteral("prefs.tab.system")),
        localizedString(QStringLiteral("prefs.tab.general")),
        localizedString(QStringLiteral("prefs.tab.clipPalettes")),
        localizedString(QStringLiteral("prefs.tab.clipBrowser")),
        localizedString(QStringLiteral("prefs.tab.exclusionList")),
    };
    for (std::size_t i = 0; i < m_views.size(); ++i)
        m_tabs->addTab(m_views[i], labels[i]);

    auto& navigation = services.navigation;
    m_tabs->setCurrentIndex(int(navigation.selection()));
    connect(m_tabs, &QTabWidget::currentChanged, this,
        [&navigation](int index) { navigation.selection = PreferencesSection(index); });
    m_selection = navigation.selection.sinkOnMain(services.scheduler, [this](PreferencesSection section) {
        // Keeps a selection that came from navigation from being written back to it.
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(int(section));
    });
    // The announcement comes before the value is stored: redraw on the next turn.
    m_changes = prefs.objectWillChange.sinkOnMain(services.scheduler, [this] { syncTabs(); });
    m_reset = prefs.didReset.sink([this] { m_palettes->model.reloadColors(); });
}

void PreferencesWindow::syncTabs()
{
    for (auto* view : m_views)
        view->sync();
}
