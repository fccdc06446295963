// The preferences window: opening it to its first paint (made, and kept and shown again), the
// exclusion list's scan of 1000 desktop entries (clean, and with broken, duplicate and
// non-UTF-8 ones), and one filter keystroke over 1000 applications (the filter alone, and the
// tab's list refilled and painted). Floors measured in the same run: a plain tab widget of five
// empty pages, made or shown again; reading the 1000 files; the same filter on a plain string
// list; a plain list widget filled with 1000 names and painted.
#include "BenchFixture.h"
#include "support/ManualScheduler.h"

#include "preferences/DesktopEntryScanner.h"
#include "preferences/ExclusionListTabModel.h"
#include "preferences/PreferencesNavigation.h"
#include "preferences/ui/PreferencesTabs.h"
#include "preferences/ui/PreferencesWindow.h"
#include "platform/Workspace.h"

#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

namespace {

// Reports no running applications and turns down each request, so the windows measured below do
// not depend on what happens to run on the machine.
struct NoWorkspace final : Workspace {
    std::optional<RunningApplication> frontmostApplication() override { return {}; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    bool activate(RunningApplication const&) override { return false; }
    bool isTerminated(RunningApplication const&) override { return true; }
    bool openURL(QUrl const&) override { return false; }
    bool revealInFileManager(QString const&) override { return false; }
};

// The constructor writes 1000 desktop entries into a temporary folder, which is deleted together
// with this object, so the object has to outlive the scans made over it.
struct EntryFolder {
    // Every tenth entry broken in one of the ways installed systems show when `damaged`.
    explicit EntryFolder(bool damaged = false)
    {
        for (int i = 0; i < 1000; ++i) {
            QFile file(folder.filePath(QStringLiteral("app%1.desktop").arg(i)));
            file.open(QIODevice::WriteOnly);
            // When `damaged`, i = 0, 10, ..., 990 take the first branch, which gives 100 broken
            // files and 900 sound ones. The single arg call fills each %1, and the names run
            // against the file numbers: app0.desktop holds "Application 999" and app999.desktop
            // holds "Application 0", so file order is not name order.
            file.write(damaged && i % 10 == 0 ? damage(i)
                                              : QStringLiteral("[Desktop Entry]\nType=Application\nName=Application %1\n"
                                                               "Name[de]=Anwendung %1\nExec=app%1\nIcon=app%1\n"
                                                               "Comment=Something the application does\n")
                                                    .arg(999 - i)
                                                    .toUtf8());
        }
    }
    // Expects a multiple of ten. Dividing by ten first makes the four kinds take turns: 0, 10, 20
    // and 30 give cases 0 to 3, and 40 starts again at 0. The 100 damaged files are therefore 25
    // of each kind.
    static QByteArray damage(int i)
    {
        switch (i / 10 % 4) {
        // The byte 0xff cannot occur in UTF-8, and there is neither a line break nor a group
        // header to find.
        case 0: return QByteArray(4096, '\xff');
        // The group and keys are well formed, but 0xc3 opens a two-byte sequence that 0x28, a
        // plain "(", does not continue.
        case 1: return "[Desktop Entry]\nType=Application\nName=\xc3\x28 broken \xff\n";
        // A line of 64 KiB with no "=" in it, and no Name key at all.
        case 2: return "[Desktop Entry]\nType=Application\n" + QByteArray(64 * 1024, 'x') + "\n";
        // The group header comes twice: the first group has a name but no type, the second has
        // both and a different name.
        default: return "[Desktop Entry]\nName=No type\n[Desktop Entry]\nType=Application\nName=Again\n";
        }
    }
    QTemporaryDir folder;
};

// The names matter to the filter benchmarks: "NUMBER 5", compared without regard to case, is
// contained in those numbered 5, 50 to 59 and 500 to 599, which is 111 of the 1000.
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
        // Made inside the loop, so building and destroying the widget and its pages counts, as it
        // does for the window measured against it. The pages belong to the tab widget and go with
        // it.
        QTabWidget tabs;
        tabs.setFixedSize(700, 600);
        for (int i = 0; i < 5; ++i)
            tabs.addTab(new QWidget, QStringLiteral("Tab %1").arg(i));
        tabs.show();
        // No event loop runs here, so showing alone would leave the paint pending; grab lays the
        // widget out and renders it at once.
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
        // The application list is empty and the job runner drops whatever it is handed, so
        // background work given to it does not run or count. The scan has its own benchmark below.
        PreferencesWindow window({ settings.prefs, navigation, scheduler,
            { settings.alerts, workspace, QString(), QString(), {} }, [] { return std::vector<InstalledApp> {}; },
            [](std::function<void()>) {} });
        window.show();
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_OpenPreferences)->Unit(benchmark::kMillisecond);

void BM_OpenPreferencesAgain_Floor(benchmark::State& state)
{
    BenchApplication {};
    // Built once, unlike in the floor above: only showing, painting and hiding are timed.
    QTabWidget tabs;
    tabs.setFixedSize(700, 600);
    for (int i = 0; i < 5; ++i)
        tabs.addTab(new QWidget, QStringLiteral("Tab %1").arg(i));
    for (auto _ : state) {
        tabs.show();
        benchmark::DoNotOptimize(tabs.grab());
        tabs.hide();
    }
}
BENCHMARK(BM_OpenPreferencesAgain_Floor)->Unit(benchmark::kMillisecond);

// The window the application keeps, closed and shown again on the tab last chosen.
void BM_OpenPreferencesAgain(benchmark::State& state)
{
    BenchApplication {};
    BenchStore settings;
    PreferencesNavigation navigation;
    ManualScheduler scheduler;
    NoWorkspace workspace;
    PreferencesWindow window({ settings.prefs, navigation, scheduler, { settings.alerts, workspace, QString(), QString(), {} },
        [] { return std::vector<InstalledApp> {}; }, [](std::function<void()>) {} });
    // The argument is the index of the tab to show. It is chosen before the first show, so
    // switching tabs is not part of the timing.
    window.tabs()->setCurrentIndex(state.range(0));
    // One round of showing and hiding before the loop keeps the work done only at a first show out
    // of the measurement.
    window.show();
    window.hide();
    for (auto _ : state) {
        window.show();
        benchmark::DoNotOptimize(window.grab());
        window.hide();
    }
}
BENCHMARK(BM_OpenPreferencesAgain)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ScanThousandEntries_Floor(benchmark::State& state)
{
    EntryFolder entries;
    for (auto _ : state) {
        qint64 bytes = 0;
        // Takes the same files as the scan and reads them whole, but parses nothing; the byte
        // total is kept so that the reads have a result in use.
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
    // Argument 0 gives the clean folder, 1 the damaged one. The scan asks for de_DE, for which the
    // desktop entry standard accepts the Name[de] key of the sound files.
    EntryFolder entries(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(DesktopEntryScanner::scan({ entries.folder.path() }, QStringLiteral("de_DE")));
}
BENCHMARK(BM_ScanThousandEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
    // The applications are handed over before the loop, so that only setting the text and fetching
    // the matches is timed.
    model.setInstalledApps(thousandApps());
    for (auto _ : state) {
        model.setSearchText(QStringLiteral("NUMBER 5"));
        benchmark::DoNotOptimize(model.filteredApps());
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMicrosecond);

void BM_FilterKeystrokeInTab_Floor(benchmark::State& state)
{
    BenchApplication {};
    QListWidget list;
    // Lets the list take one row's size for all, instead of measuring 1000 rows at each layout.
    list.setUniformItemSizes(true);
    list.resize(660, 400);
    list.show();
    auto apps = thousandApps();
    for (auto _ : state) {
        // Deletes the previous round's items, which the list owns, so replacing the old rows
        // counts as well as adding the new ones.
        list.clear();
        for (auto const& app : apps)
            new QListWidgetItem(app.name, &list);
        benchmark::DoNotOptimize(list.grab());
    }
}
BENCHMARK(BM_FilterKeystrokeInTab_Floor)->Unit(benchmark::kMillisecond);

// A key typed in the search field of the exclusion tab: filtered, refilled and painted. Both
// texts match every one of the 1000 applications, the most a keystroke can show.
void BM_FilterKeystrokeInTab(benchmark::State& state)
{
    BenchStore settings;
    ManualScheduler scheduler;
    auto apps = thousandApps();
    // The tab's jobs run at once on this thread, and runPending below then carries out what was
    // posted to the scheduler, so this work is done before the loop. The first callback refers to
    // `apps`, which must therefore be declared before the tab.
    ExclusionListTabView tab(settings.prefs, scheduler, [&] { return apps; }, [](std::function<void()> job) { job(); });
    tab.resize(700, 560);
    tab.show();
    scheduler.runPending();
    // Both lookups go by type alone, so adding another line edit or list to the tab could change
    // which one is measured.
    auto* search = tab.findChild<QLineEdit*>();
    auto* list = tab.findChild<QListWidget*>();
    bool longer = false;
    for (auto _ : state) {
        // QLineEdit signals a change only when the text differs, so repeating one text would
        // filter nothing after the first round. The flag flips each time: "ap", "a", "ap" and so
        // on.
        search->setText((longer = !longer) ? QStringLiteral("ap") : QStringLiteral("a"));
        benchmark::DoNotOptimize(list->grab());
    }
    // Reported so that a reader can check that the list was full during the measurement.
    state.counters["rows"] = list->count();
}
BENCHMARK(BM_FilterKeystrokeInTab)->Unit(benchmark::kMillisecond);
