/*
 * Checks how installed applications are read from desktop entries and how the exclusion tab lists,
 * filters and ticks them. The first fixture writes entries into temporary folders and scans them.
 * The second drives the tab over in-memory defaults and holds back its background work: loading
 * queues a job, running the job performs the scan, and the scheduler's runPending() delivers the
 * result. A test therefore decides in which order scans finish and whether the tab still exists
 * when a result arrives.
 */
#include "model/PreferencesManager.h"
#include "platform/MainBundle.h"
#include "platform/ApplicationIdentifier.h"
#include "preferences/DesktopEntryScanner.h"
#include "preferences/ExclusionListTabModel.h"
#include "support/InMemoryUserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/NoLoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>

namespace {

// Folders laid out like applications/ under XDG_DATA_HOME and one XDG_DATA_DIRS entry.
class DesktopEntries : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString home() const { return root.filePath(QStringLiteral("home/applications")); }
    QString system() const { return root.filePath(QStringLiteral("usr/applications")); }

    // The relative path may name a subfolder, which is made on the way. A failed ASSERT here
    // leaves only this helper, not the test that called it.
    void write(QString const& folder, QString const& relative, QByteArray const& body)
    {
        auto path = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    // Starts a valid application entry. Tests that need another type or another group write the
    // whole body themselves.
    static QByteArray entry(QByteArray const& lines) { return "[Desktop Entry]\nType=Application\n" + lines + "\n"; }

    std::vector<QString> scanned(QString const& locale = QStringLiteral("en_US"))
    {
        std::vector<QString> out;
        // The home folder is passed first, and for an identifier found in both folders the first
        // one decides.
        for (auto const& app : DesktopEntryScanner::scan({ home(), system() }, locale))
            out.push_back(app.id + QLatin1Char('|') + app.name);
        return out;
    }
};

TEST_F(DesktopEntries, ListsApplicationsOnceSortedWithTheRecordersIdentifiers)
{
    // Both folders hold this identifier, and only the home entry, "My Editor", is listed.
    write(system(), QStringLiteral("org.gnome.gedit.desktop"), entry("Name=gedit\nIcon=gedit"));
    write(home(), QStringLiteral("org.gnome.gedit.desktop"), entry("Name=My Editor"));
    // The subfolder becomes part of the identifier, joined by a dash: kde/konsole.desktop gives
    // kde-konsole.
    write(system(), QStringLiteral("kde/konsole.desktop"), entry("Name=Konsole\nStartupWMClass=konsole"));
    write(system(), QStringLiteral("zeal.desktop"), entry("Name=Zeal\nNoDisplay=true"));
    // A hidden home entry still claims its identifier, so the system entry of the same name,
    // "Shadowed", stays out of the list as well.
    write(home(), QStringLiteral("hidden.desktop"), entry("Name=Gone\nHidden=true"));
    write(system(), QStringLiteral("hidden.desktop"), entry("Name=Shadowed"));
    write(system(), QStringLiteral("site.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nURL=https://a.example\n");
    write(system(), QStringLiteral("other-group.desktop"), "[Desktop Action x]\nType=Application\nName=Nope\n");
    // Neither byte is valid UTF-8. Each turns into U+FFFD and the entry is kept, sorted after the
    // names that begin with a letter.
    write(system(), QStringLiteral("bad.desktop"), entry("Name=\xff\xfe alpha"));
    write(system(), QStringLiteral("nameless.desktop"), entry("Icon=x"));
    write(system(), QStringLiteral("apple.desktop"), entry("Name=apple"));
    write(system(), QStringLiteral("Banana.desktop"), entry("Name=Banana"));
    write(system(), QStringLiteral("notes.txt"), entry("Name=Text"));

    // The order goes by name and ignores case: apple comes before Banana, which a plain comparison
    // of character codes would put first. Konsole precedes My Editor by name too.
    EXPECT_EQ(scanned(), (std::vector<QString> {
        QStringLiteral("apple|apple"),
        QStringLiteral("Banana|Banana"),
        QStringLiteral("kde-konsole|Konsole"),
        QStringLiteral("org.gnome.gedit|My Editor"),
        QStringLiteral("bad|\uFFFD\uFFFD alpha"),
    }));

    // A window of that class resolves to the very identifier the list ticks.
    auto index = DesktopEntryIndex::fromFolders({ home(), system() });
    EXPECT_EQ(resolveApplicationIdentifier({ {}, {}, QStringLiteral("konsole"), QStringLiteral("konsole") }, index),
        QStringLiteral("kde-konsole"));
}

TEST_F(DesktopEntries, NamesFollowTheLocale)
{
    write(system(), QStringLiteral("files.desktop"),
        entry("Name=Files\nName[de]=Dateien\nName[pt_BR]=Arquivos\nName[sr@latin]=Datoteke"));
    // de_DE has no entry of its own and falls back to de. pt_PT finds only pt_BR, another country,
    // so it takes the plain name. sr_RS@latin drops the country but keeps the modifier.
    std::pair<char const*, char const*> const cases[] = {
        { "de_DE", "Dateien" }, { "pt_BR", "Arquivos" }, { "pt_PT", "Files" }, { "sr_RS@latin", "Datoteke" },
        { "en_US", "Files" },
    };
    for (auto [locale, name] : cases)
        EXPECT_EQ(scanned(QString::fromLatin1(locale)), std::vector<QString> { QStringLiteral("files|") + QString::fromUtf8(name) })
            << locale;
}

TEST_F(DesktopEntries, MissingFoldersGiveAnEmptyList)
{
    EXPECT_TRUE(DesktopEntryScanner::scan({ root.filePath(QStringLiteral("none")) }, QStringLiteral("C")).empty());
}

// The tab is declared last because it refers to the members above it: they are built before it and
// destroyed after it.
struct ExclusionList : ::testing::Test {
    InMemoryUserDefaults defaults;
    MainBundle bundle { QVariantMap {} };
    NoLoginItem loginItem;
    PreferencesManager prefs { defaults, bundle, loginItem };
    ManualScheduler scheduler;
    std::vector<std::function<void()>> jobs;
    std::vector<std::vector<InstalledApp>> results;
    // The first callback is the scan, the second receives the job that would otherwise run in the
    // background. A test must put one entry into results for each job it runs, since front() needs
    // a vector that is not empty.
    ExclusionListTabModel tab { prefs, scheduler,
        [this] {
            auto next = results.front();
            // Results are handed out in the order the jobs run, not the order in which the loads
            // were started.
            results.erase(results.begin());
            return next;
        },
        [this](std::function<void()> job) { jobs.push_back(std::move(job)); } };

    QStringList excluded() const
    {
        // Reads the stored list directly, past the tab; a missing list counts as empty.
        return defaults.stringArrayForKey(QStringLiteral("ExcludedApps")).value_or(QStringList {});
    }
};

InstalledApp app(char const* id, char const* name) { return { QString::fromLatin1(id), QString::fromUtf8(name), {} }; }

TEST_F(ExclusionList, TicksAppendOnceAndUntickingRemovesEveryCopy)
{
    int announced = 0;
    auto sub = prefs.objectWillChange.sink([&] { ++announced; });
    tab.setExcluded(QStringLiteral("a"), true);
    tab.setExcluded(QStringLiteral("b"), true);
    // A repeated tick neither appends nor announces, so two changes are counted for three calls.
    tab.setExcluded(QStringLiteral("a"), true);
    EXPECT_EQ(excluded(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(announced, 2);
    // Written past the tab to get a duplicate that ticking would not produce. Unticking "a" has to
    // remove both copies and leave "b".
    defaults.setObject(QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a") }, QStringLiteral("ExcludedApps"));
    tab.setExcluded(QStringLiteral("a"), false);
    EXPECT_EQ(excluded(), QStringList { QStringLiteral("b") });
    EXPECT_FALSE(tab.isExcluded(QStringLiteral("a")));
    EXPECT_TRUE(tab.isExcluded(QStringLiteral("b")));
    // A stored value that is not a list counts as nothing excluded.
    defaults.setObject(42, QStringLiteral("ExcludedApps"));
    EXPECT_FALSE(tab.isExcluded(QStringLiteral("b")));
}

TEST_F(ExclusionList, ListStaysEmptyUntilAScanFinishesAndTheLastToFinishDecides)
{
    results = { { app("old", "Old") }, { app("new", "New") } };
    tab.loadInstalledApps();
    tab.loadInstalledApps();
    EXPECT_TRUE(tab.installedApps().empty());
    // The second load finishes first and takes "old"; the first load finishes last and takes
    // "new". The list then shows "new", although its load was started earlier.
    jobs[1]();
    jobs[0]();
    scheduler.runPending();
    ASSERT_EQ(tab.installedApps().size(), 1u);
    EXPECT_EQ(tab.installedApps()[0].id, QStringLiteral("new"));
}

TEST_F(ExclusionList, FilterIgnoresCaseKeepsOrderAndTakesSpaces)
{
    tab.setInstalledApps({ app("1", "LibreOffice Writer"), app("2", "gedit"), app("3", "Écran"), app("4", "Writer") });
    auto ids = [&](char const* search) {
        tab.setSearchText(QString::fromUtf8(search));
        QStringList out;
        for (auto const& a : tab.filteredApps())
            out << a.id;
        return out.join(QLatin1Char(','));
    };
    // An empty search lists every application in the order given.
    EXPECT_EQ(ids(""), QStringLiteral("1,2,3,4"));
    EXPECT_EQ(ids("WRIT"), QStringLiteral("1,4"));
    EXPECT_EQ(ids("GEd"), QStringLiteral("2"));
    // Case is ignored beyond ASCII too: é finds É.
    EXPECT_EQ(ids("écr"), QStringLiteral("3"));
    // The search text is not trimmed: a single space matches only the name that contains one.
    EXPECT_EQ(ids(" "), QStringLiteral("1"));
    EXPECT_EQ(ids("zzz"), QString());
}

// The tab lives in storage of the test's own; once it is gone the storage is cleared. A
// result that still reached the tab would write its list there (or crash reading it).
TEST_F(ExclusionList, AScanThatOutlivesTheTabIsDropped)
{
    results = { { app("x", "X") } };
    std::vector<std::function<void()>> pending;
    int scans = 0;
    // Placement new needs storage with the tab's size and alignment. The tab's memory stays
    // readable after its destructor, so the test can look at it later.
    alignas(ExclusionListTabModel) std::array<std::byte, sizeof(ExclusionListTabModel)> storage {};
    auto* gone = new (storage.data()) ExclusionListTabModel(prefs, scheduler, [&] {
        ++scans;
        return results.front();
    }, [&](std::function<void()> job) { pending.push_back(std::move(job)); });
    gone->loadInstalledApps();
    // Placement new has no matching delete, so the destructor is called by hand. The job is
    // already queued but has not run.
    gone->~ExclusionListTabModel();
    storage.fill(std::byte {0});
    ASSERT_EQ(pending.size(), 1u);
    // The tab is gone by now, so the job has to carry the scan with it. Its result is delivered,
    // or dropped, when the scheduler runs below.
    pending[0]();
    EXPECT_EQ(scans, 1) << "the scan itself ran";
    scheduler.runPending();
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), [](std::byte b) { return b == std::byte {0}; }))
        << "the result reached the tab that was gone";
}

}
