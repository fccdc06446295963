// The preferences window: opening it to its first paint, the exclusion list's scan of 1000
// desktop entries, and one filter keystroke over 1000 applications. Floors measured in the
// same run: a plain tab widget of five empty pages, reading the 1000 files, and the same
// filter on a plain string list.
#include "BenchFixture.h"
#include "support/ManualScheduler.h"

#include "preferences/DesktopEntryScanner.h"
#include "preferences/ExclusionListTabModel.h"
#include "preferences/PreferencesNavigation.h"
#include "preferences/ui/PreferencesWindow.h"
#include "platform/Workspace.h"

#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QFile>
#include <QTabWidget>

namespace {

struct NoWorkspace final : Workspace {
    std::optional<RunningApplication> frontmostApplication() override { return {}; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    bool activate(RunningApplication const&) override { return false; }
    bool isTerminated(RunningApplication const&) override { return true; }
    void hideOwnApplication() override {}
    bool openURL(QUrl const&) override { return false; }
    bool revealInFileManager(QString const&) override { return false; }
};

struct EntryFolder {
    EntryFolder()
    {
        for (int i = 0; i < 1000; ++i) {
            QFile file(folder.filePath(QStringLiteral("app%1.desktop").arg(i)));
            file.open(QIODevice::WriteOnly);
            file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Application %1\nName[de]=Anwendung %1\n"
                                      "Exec=app%1\nIcon=app%1\nComment=Something the application does\n")
                           .arg(999 - i)
                           .toUtf8());
        }
    }
    QTemporaryDir folder;
};

std::vector<InstalledApp> thousandApps()
{
    std::vector<InstalledApp> apps;
    for (int i = 0; i < 1000; ++i)
        apps.push_back({ QStringLiteral("app%1").arg(i), QStringLiteral("Application number %1").arg(i), {} });
    return apps;
}

}

void BM_OpenPreferences_Floor(benchmark::State& state)
{
    BenchApplication {};
    for (auto _ : state) {
        QTabWidget tabs;
        tabs.setFixedSize(700, 600);
        for (int i = 0; i < 5; ++i)
            tabs.addTab(new QWidget, QStringLiteral("Tab %1").arg(i));
        tabs.show();
        benchmark::DoNotOptimize(tabs.grab());
    }
}
BENCHMARK(BM_OpenPreferences_Floor)->Unit(benchmark::kMillisecond);

void BM_OpenPreferences(benchmark::State& state)
{
    BenchApplication {};
    BenchStore settings;
    PreferencesNavigation navigation;
    ManualScheduler scheduler;
    NoWorkspace workspace;
    for (auto _ : state) {
        PreferencesWindow window({ settings.prefs, navigation, scheduler,
            { settings.alerts, workspace, QString(), QString(), {} }, [] { return std::vector<InstalledApp> {}; },
            [](std::function<void()>) {} });
        window.show();
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_OpenPreferences)->Unit(benchmark::kMillisecond);

void BM_ScanThousandEntries_Floor(benchmark::State& state)
{
    EntryFolder entries;
    for (auto _ : state) {
        qint64 bytes = 0;
        QDirIterator it(entries.folder.path(), { QStringLiteral("*.desktop") }, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            file.open(QIODevice::ReadOnly);
            bytes += file.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ScanThousandEntries_Floor)->Unit(benchmark::kMillisecond);

void BM_ScanThousandEntries(benchmark::State& state)
{
    EntryFolder entries;
    for (auto _ : state)
        benchmark::DoNotOptimize(DesktopEntryScanner::scan({ entries.folder.path() }, QStringLiteral("de_DE")));
}
BENCHMARK(BM_ScanThousandEntries)->Unit(benchmark::kMillisecond);

void BM_FilterKeystroke_Floor(benchmark::State& state)
{
    QStringList names;
    for (auto const& app : thousandApps())
        names << app.name;
    for (auto _ : state)
        benchmark::DoNotOptimize(names.filter(QStringLiteral("NUMBER 5"), Qt::CaseInsensitive));
}
BENCHMARK(BM_FilterKeystroke_Floor)->Unit(benchmark::kMicrosecond);

void BM_FilterKeystroke(benchmark::State& state)
{
    BenchStore settings;
    ManualScheduler scheduler;
    ExclusionListTabModel model(settings.prefs, scheduler, {}, {});
    model.setInstalledApps(thousandApps());
    for (auto _ : state) {
        model.setSearchText(QStringLiteral("NUMBER 5"));
        benchmark::DoNotOptimize(model.filteredApps());
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMicrosecond);
