/*
 * Keeps the installed applications, a name filter over them and the stored list of excluded ids. A
 * scan runs as a background job and posts its result through the scheduler, where it replaces the
 * list and signals listChanged. Ticks are not cached: they are read from and written to the
 * defaults directly.
 */
#include "preferences/ExclusionListTabModel.h"

#include "model/PreferencesManager.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "preferences/DesktopEntryScanner.h"

#include <QLocale>
#include <QThreadPool>

namespace {

QString const excludedAppsKey = QStringLiteral("ExcludedApps");

}

ExclusionListTabModel::ExclusionListTabModel(PreferencesManager& prefs, Scheduler& scheduler, Scan scan,
    Background background)
    : m_prefs(prefs)
    , m_scheduler(scheduler)
    , m_scan(std::move(scan))
    , m_background(std::move(background))
{
}

// Pending jobs share this flag and so can still read it once the model is gone.
ExclusionListTabModel::~ExclusionListTabModel() { *m_alive = false; }

ExclusionListTabModel::Scan ExclusionListTabModel::standardScan()
{
    return [] { return DesktopEntryScanner::scan(DesktopEntryScanner::standardFolders(), QLocale().name()); };
}

ExclusionListTabModel::Background ExclusionListTabModel::threadPool()
{
    return [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
}

void ExclusionListTabModel::loadInstalledApps()
{
    // The job owns copies of what it needs; a result for a model gone is dropped on the main thread.
    m_background([scan = m_scan, &scheduler = m_scheduler, alive = m_alive, this] {
        auto apps = std::make_shared<std::vector<InstalledApp>>(scan());
        // The job itself never uses the model, only the posted call does, after checking the flag.
        // The flag is a plain bool, so the model must be destroyed on the thread that runs posted
        // calls. The scheduler is held by reference and must outlive the job.
        scheduler.post([alive, apps, this] {
            if (*alive)
                setInstalledApps(std::move(*apps));
        });
    });
}

void ExclusionListTabModel::setInstalledApps(std::vector<InstalledApp> apps)
{
    m_installedApps = std::move(apps);
    listChanged.send();
}

void ExclusionListTabModel::setSearchText(QString text)
{
    m_searchText = std::move(text);
    listChanged.send();
}

std::vector<InstalledApp> ExclusionListTabModel::filteredApps() const
{
    // With no search text the whole list passes, in the scan's order.
    if (m_searchText.isEmpty())
        return m_installedApps;
    std::vector<InstalledApp> found;
    for (auto const& app : m_installedApps)
        if (app.name.contains(m_searchText, Qt::CaseInsensitive))
            found.push_back(app);
    return found;
}

bool ExclusionListTabModel::isExcluded(QString const& id) const
{
    return m_prefs.defaults().stringArrayForKey(excludedAppsKey).value_or(QStringList {}).contains(id);
}

void ExclusionListTabModel::setExcluded(QString const& id, bool excluded)
{
    auto list = m_prefs.defaults().stringArrayForKey(excludedAppsKey).value_or(QStringList {});
    if (excluded) {
        // Keeps an id from being listed twice, and skips the write and the signal.
        if (list.contains(id))
            return;
        list.append(id);
    } else {
        list.removeAll(id);
    }
    m_prefs.defaults().setObject(list, excludedAppsKey);
    // The list bypasses the published settings, so the change is announced here, after the write,
    // and observers reading it at once get the new list.
    m_prefs.objectWillChange.send();
}
