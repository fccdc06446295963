#pragma once

#include "platform/Published.h"
#include "preferences/InstalledApp.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class PreferencesManager;
class Scheduler;

// The installed applications with a tick each: a ticked one's copies are not recorded.
class ExclusionListTabModel {
public:
    using Scan = std::function<std::vector<InstalledApp>()>;
    // Runs a job away from the main thread.
    using Background = std::function<void(std::function<void()>)>;

    ExclusionListTabModel(PreferencesManager& prefs, Scheduler& scheduler, Scan scan, Background background);
    ~ExclusionListTabModel();
    ExclusionListTabModel(ExclusionListTabModel const&) = delete;
    ExclusionListTabModel& operator=(ExclusionListTabModel const&) = delete;

    // The scanner over the standard folders in the user's locale, on Qt's thread pool.
    static Scan standardScan();
    static Background threadPool();

    // A new scan each time the tab comes into view; whichever finishes last decides.
    void loadInstalledApps();
    std::vector<InstalledApp> const& installedApps() const { return m_installedApps; }
    void setInstalledApps(std::vector<InstalledApp> apps);

    QString const& searchText() const { return m_searchText; }
    void setSearchText(QString text);
    std::vector<InstalledApp> filteredApps() const;

    bool isExcluded(QString const& id) const;
    void setExcluded(QString const& id, bool excluded);

    // After the list or the filter changed.
    Subject<> listChanged;

private:
    PreferencesManager& m_prefs;
    Scheduler& m_scheduler;
    Scan m_scan;
    Background m_background;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<InstalledApp> m_installedApps;
    QString m_searchText;
};
