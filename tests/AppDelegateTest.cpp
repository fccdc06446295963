/*
 * Runs the application delegate against an in-memory desktop, with a store that saves real files
 * in a private folder, and checks start-up, backups, pasting, the Ctrl+V gesture, appending and
 * the windows. AppRig owns all the parts: makeApp() builds store and delegate, launch() starts
 * them and drains the main queue, and a test then feeds in hotkeys, copies and key releases.
 * Delayed work runs when the test moves the clock or runs what is pending, so a check placed
 * before and after an advance pins down the moment something happens. GateRig adds the build flags
 * that put backup questions before the saved clips open.
 */
#include "StoreTestFolder.h"

#include "app/AppControlPermissionController.h"
#include "app/AppDelegate.h"
#include "app/ClipboardMonitor.h"
#include "app/OtherInstanceLock.h"
#include "app/PasteEngine.h"
#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "palettes/ClipSnapshotCache.h"
#include "platform/FileSystem.h"
#include "platform/StringCatalog.h"
#include "store/ClipboardStore.h"

#include "support/InMemoryClipBarWindow.h"
#include "support/InMemoryDesktop.h"
#include "support/InMemoryEventMonitors.h"
#include "support/InMemoryScreens.h"
#include "support/ScriptedAlerts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

namespace {

using K = HotkeyAction::Kind;
// The application's own grab of Ctrl+V. The application pastes by posting Ctrl+V, so this hotkey
// has to be away at that moment or the grab would take the keystroke; many tests follow when it
// goes and when it returns.
constexpr std::uint32_t ctrlVHotkey = HotkeyManager::archivePasteArmID;
// Passed to the delegate as its own process. A test that launches an application under this number
// makes the delegate see itself, while 4242 is a foreign program to paste into.
constexpr std::int64_t ownPid = 1;

struct FakeHost final : ApplicationHost {
    void activateIgnoringOtherApps() override { ++activations; }
    void setActivationPolicy(ActivationPolicy policy) override { policies.push_back(policy); }
    void terminate() override { ++terminations; }
    // True means the paste was done inside one of the program's own text fields, and the delegate
    // then starts no Ctrl+V gesture. False lets the gesture go on.
    bool pasteIntoFocusedTextField() override
    {
        if (!editableFieldFocused)
            return false;
        ++fieldPastes;
        return true;
    }
    int activations = 0;
    std::vector<ActivationPolicy> policies;
    int terminations = 0;
    bool editableFieldFocused = false;
    int fieldPastes = 0;
};

// Counts into an integer kept by the rig, so the number outlives the view. It counts showings, not
// views: one window brought up twice adds two.
struct CountingPermissionView final : AppControlPermissionView {
    explicit CountingPermissionView(int& shown) : m_shown(shown) { }
    void setApprovalStatus(QString const&) override { }
    void showInFront() override { ++m_shown; }
    void close() override { }
    int& m_shown;
};

std::shared_ptr<ClipboardItem> textClip(QString const& text)
{
    return ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
}

// The whole application over the in-memory desktop, with its saved clips in a private folder.
struct AppRig {
    // The identifier is put into the map before the bundle is built from it, and insert replaces
    // an entry of that name, so a caller's own CFBundleIdentifier would not survive. The other
    // entries, such as the build flags of GateRig, pass through unchanged.
    explicit AppRig(QVariantMap info = {})
        : bundle([&] {
            info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.brimvale.orlune"));
            return info;
        }())
    {
        // Gives the delegate a foreign application to paste into. Tests that need an empty desktop
        // have to quit it first.
        desktop.workspace.launch(QStringLiteral("org.gnome.Zenity"), 4242);
        // The permission controller is shared by the whole process, so its maker is set before the
        // delegate exists and can ask for it. The maker captures this rig, which is why the
        // destructor has to reset it.
        AppControlPermissionController::setSharedMaker([this] {
            AppControlPermissionController::Platform platform {desktop.accessibility, desktop.scheduler, bundle,
                AppControlPermissionController::Session::x11, [] { }, {}};
            return std::make_unique<AppControlPermissionController>(std::move(platform),
                [this](AppControlPermissionController&) { return std::make_unique<CountingPermissionView>(permissionWindows); });
        });
        makeApp();
    }
    ~AppRig()
    {
        // The delegate goes first while everything it was given still exists. The shared
        // controller is no member of the rig and would outlive it, still holding parts of this
        // desktop, so it is dropped by hand.
        app.reset();
        AppControlPermissionController::resetShared();
    }

    // A new store and delegate over the same folder and settings, as at the next launch.
    void makeApp()
    {
        // The delegate was handed the present store, so it has to be gone before the next line
        // replaces that store. Desktop, alerts, host and files are kept, so their counters and
        // lists run on across launches.
        app.reset();
        // The folder is worked out when the store asks for it, not here. A test may therefore
        // change dataFolder after the rig was built, and GateRig depends on that. The lock path
        // further down is computed right away, so changing lockPathOverride needs another
        // makeApp().
        store = std::make_unique<ClipboardStore>(desktop.prefs, fileSystem, alerts, [this] { return folder.path(dataFolder); });
        AppDelegate::Platform platform {desktop.general, desktop.drag, desktop.selection, desktop.workspace,
            desktop.keyEvents, desktop.hotkeys, desktop.accessibility, desktop.sounds, monitors, desktop.scheduler,
            alerts, bundle, host, lockPath(), ownPid};
        // The panel owns the window; the rig keeps a plain pointer to look at it. The pointer is
        // good for as long as that panel lives, and stays null until a window has been asked for.
        platform.makeClipBarWindow = [this](ClipBarPanel&) {
            auto window = std::make_unique<InMemoryClipBarWindow>();
            clipBarWindow = window.get();
            return std::unique_ptr<ClipBarWindow>(std::move(window));
        };
        platform.screens = &screens;
        platform.makeStatusItem = makeStatusItem;
        // Both hooks read the flag when they are called, so a test can put the alert up or take it
        // down in the middle of a run.
        platform.canHideOwnApplication = [this] { return !modalAlertUp; };
        platform.hideOwnApplication = [this] { return !modalAlertUp; };
        app = std::make_unique<AppDelegate>(std::move(platform), desktop.prefs, *store);
    }
    QString lockPath() const { return lockPathOverride.value_or(folder.path(QStringLiteral("orlune.lock"))); }

    // For starts that are expected to succeed. Starts that should end early call
    // applicationDidFinishLaunching() themselves, because the assertion here would fail. Draining
    // the queue afterwards runs what start-up put off to a later turn.
    void launch()
    {
        ASSERT_EQ(app->applicationDidFinishLaunching(), AppDelegate::Launch::running);
        desktop.scheduler.runPending();
    }
    // Writes the file with the store's own encoder, so a launch reads the same format it would
    // have saved. It has to come before launch(), since the saved clips are opened at start-up.
    void saveHistoryFile(QStringList const& texts)
    {
        ClipboardStore::Clips clips;
        for (auto const& text : texts)
            clips.push_back(textClip(text));
        folder.write(dataFolder + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"), ClipboardStore::encodeHistory(clips));
    }
    QByteArray savedHistory() const { return folder.read(dataFolder + QStringLiteral("/BrimvaleOrlune/ClipHistory.json")); }
    // What a save killed midway leaves.
    QString staleTemporary() const
    {
        // Tests look at whether this file is still there after a start. It may be removed when the
        // delegate holds the instance lock, and has to stay when it does not.
        auto path = dataFolder + QStringLiteral("/BrimvaleOrlune/.writing-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
        folder.write(path, "partial");
        ::chmod(folder.bytesPath(path).c_str(), 0600);
        return path;
    }
    // Puts clips straight into the store, newest first, without going through the pasteboard and
    // the monitor. Nothing on the pasteboard changes, so the monitor has nothing to record.
    void setHistory(QStringList const& texts)
    {
        ClipboardStore::Clips clips;
        for (auto const& text : texts)
            clips.push_back(textClip(text));
        store->history = clips;
    }
    QStringList historyTexts() const
    {
        QStringList texts;
        for (auto const& clip : store->history())
            texts << clip->menuTitle;
        return texts;
    }
    // Tells a pasteboard without text, which gives no value, from one holding an empty text.
    std::optional<QString> pasteboardText()
    {
        auto bytes = desktop.general.dataForType(PasteboardType::string);
        return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
    }
    // Counts exact V-with-Ctrl keystrokes since the rig was built. The list is not emptied between
    // steps or by makeApp(), so later expectations are running totals.
    std::size_t ctrlVPosts() const
    {
        return std::ranges::count(desktop.keyEvents.posted, RecordingKeyEvents::Keystroke {VirtualKey::v, ModifierFlag::command});
    }
    bool ctrlVHotkeyRegistered() const { return desktop.hotkeys.registeredIds().contains(ctrlVHotkey); }
    // Calls the handler directly, so it works even while the hotkey is not registered. A test that
    // cares about registration has to press the key through desktop.hotkeys instead.
    void hotkey(HotkeyAction action) { app->handleHotkeyAction(action); }

    // Members are destroyed from the last to the first. The delegate is declared after the store,
    // and both after the desktop, alerts and files they use, so an order change here could leave
    // them with parts that are already gone.
    InMemoryDesktop desktop;
    MainBundle bundle;
    InMemoryEventMonitors monitors;
    InMemoryScreens screens;
    ScriptedAlerts alerts;
    FakeHost host;
    StoreTestFolder folder;
    PosixFileSystem fileSystem;
    int permissionWindows = 0;
    // One of the program's modal alerts is up: the program cannot step aside.
    bool modalAlertUp = false;
    std::optional<QString> lockPathOverride;
    // The tray item; without one there is no tray menu.
    std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<AppDelegate> app;
    InMemoryClipBarWindow* clipBarWindow = nullptr;
    // Where the data folder lies within the test's folder.
    QString dataFolder = QStringLiteral("data");
};

struct AppDelegateTest : ::testing::Test, AppRig { };

// The assertion in launch() is fatal, and the test framework skips the test body after a fatal
// failure in SetUp, so these tests start from a running delegate.
struct LaunchedApp : AppDelegateTest {
    void SetUp() override { launch(); }
};

}

// Start-up and quit

TEST_F(AppDelegateTest, LaunchOpensTheSavedClipsAndArmsEveryInputSource)
{
    saveHistoryFile({QStringLiteral("newest"), QStringLiteral("older")});
    launch();
    EXPECT_EQ(AppDelegate::shared(), app.get());
    EXPECT_TRUE(app->historyWasLoaded());
    EXPECT_EQ(historyTexts(), (QStringList {QStringLiteral("newest"), QStringLiteral("older")}));
    auto ids = desktop.hotkeys.registeredIds();
    for (std::uint32_t id : {1u, 10u, HotkeyManager::toggleHistoryID, HotkeyManager::toggleArchiveID, HotkeyManager::toggleClipBarID, ctrlVHotkey})
        EXPECT_TRUE(ids.contains(id)) << id;
    ASSERT_TRUE(app->clipboardMonitor());
    EXPECT_TRUE(app->clipboardMonitor()->isRunning());
    EXPECT_TRUE(app->commandVMonitor());
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(host.policies.front(), ApplicationHost::ActivationPolicy::regular);

    // The copy is noticed by polling, and half a second is enough for one poll. The saved file
    // then holds three clips: the two written before the launch and this one.
    desktop.general.simulateCopy({{PasteboardType::string, "copied"}});
    desktop.scheduler.advance(0.5);
    EXPECT_EQ(historyTexts().front(), QStringLiteral("copied"));
    EXPECT_EQ(ClipboardStore::readHistory(savedHistory()).size(), 3u) << "a copy is saved at once";
}

// Trust is needed for sending keystrokes, not for reading the pasteboard, so its absence must not
// stop the recording of copies.
TEST_F(AppDelegateTest, LaunchWithoutTrustShowsThePermissionWindowAndStillRecords)
{
    desktop.accessibility.trusted = false;
    launch();
    EXPECT_EQ(permissionWindows, 1);
    desktop.general.simulateCopy({{PasteboardType::string, "copied"}});
    desktop.scheduler.advance(0.5);
    EXPECT_EQ(historyTexts(), QStringList {QStringLiteral("copied")});
}

TEST_F(AppDelegateTest, SecondInstanceShowsTheAlertAndLeavesTheSavedClipsAlone)
{
    saveHistoryFile({QStringLiteral("kept")});
    auto temporary = staleTemporary();
    auto before = savedHistory();
    // The test takes the lock on the very path the delegate was given, so the delegate finds it
    // held, as it would with another copy of the program running. The lock lasts as long as
    // firstInstance.lock.
    auto firstInstance = OtherInstanceLock::acquire(lockPath());
    ASSERT_TRUE(firstInstance.lock);

    EXPECT_EQ(app->applicationDidFinishLaunching(), AppDelegate::Launch::endedEarly);
    ASSERT_EQ(alerts.shown().size(), 1u);
    auto const& alert = alerts.shown().front();
    EXPECT_EQ(alert.style, Alerts::Style::informational);
    EXPECT_EQ(alert.messageText, localizedString(QStringLiteral("alert.otherInstance.title")));
    EXPECT_EQ(alert.informativeText, localizedString(QStringLiteral("alert.otherInstance.message")));
    EXPECT_EQ(alert.buttons, QStringList {localizedString(QStringLiteral("common.ok"))});
    EXPECT_EQ(host.activations, 1);
    EXPECT_EQ(host.terminations, 0) << "start-up ends by itself; there is no event loop to leave";
    EXPECT_FALSE(app->historyWasLoaded());
    EXPECT_TRUE(store->history().empty());
    EXPECT_TRUE(desktop.hotkeys.registered.empty());
    EXPECT_FALSE(app->clipboardMonitor());
    // The quit handlers are called although nothing was opened. Saving here would write the empty
    // history in memory over the clips on disk, so they have to leave the file byte for byte as it
    // was.
    app->applicationShouldTerminate();
    app->applicationWillTerminate();
    EXPECT_EQ(savedHistory(), before);
    EXPECT_TRUE(folder.exists(temporary)) << "it may be the running instance's";

    // Once the first instance has gone, the next one starts, and removes what is surely stale.
    firstInstance.lock.reset();
    // A delegate whose start ended early is not started again; a fresh one is built, and this time
    // the lock is free.
    makeApp();
    launch();
    EXPECT_EQ(historyTexts(), QStringList {QStringLiteral("kept")});
    EXPECT_FALSE(folder.exists(temporary));
}

// A lock that another instance holds ends the start, but one that cannot be created, here because
// its folder is missing, does not. The difference shows in the clean-up: without the lock,
// half-written files are left alone.
TEST_F(AppDelegateTest, LockThatCannotBeTakenAtAllDoesNotKeepOrluneFromStarting)
{
    lockPathOverride = folder.path(QStringLiteral("no such folder/orlune.lock"));
    auto temporary = staleTemporary();
    // The delegate made by the constructor already has the old lock path, so a new one is built to
    // take up the override.
    makeApp();
    launch();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_TRUE(app->historyWasLoaded());
    EXPECT_TRUE(folder.exists(temporary)) << "without the lock, another instance may be writing it";
}

TEST_F(AppDelegateTest, SavedClipsThatCannotBeOpenedEndStartUpWithTheFailureAlert)
{
    // The file is there but cannot be parsed, which must not be treated like a missing file:
    // starting with an empty history would lead to the next save replacing it.
    folder.write(dataFolder + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"), "{ not a history");
    auto before = savedHistory();

    // Output is captured around the start alone, so that the line looked for below is one that the
    // start printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(app->applicationDidFinishLaunching(), AppDelegate::Launch::endedEarly);
    auto printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    // A failure ends with a code other than zero, while a start the user declined in an alert ends
    // with zero.
    EXPECT_NE(app->exitCode(), 0);
    ASSERT_EQ(alerts.shown().size(), 1u);
    auto const& alert = alerts.shown().front();
    // The same reason, on one line of the console, with the file it concerns.
    auto reason = alert.informativeText.section(QStringLiteral("\n\n"), 1);
    // The reason is the alert's text after its first blank line. The printed text is split into
    // lines and one whole line has to match, so a reason broken over two lines would fail.
    EXPECT_TRUE(printed.split('\n').contains(QStringLiteral("Orlune has not opened your saved clips: ") + reason + " ("
        + folder.path(dataFolder + QStringLiteral("/BrimvaleOrlune/ClipHistory.json")) + ")"))
        << printed.toStdString();
    EXPECT_EQ(alert.style, Alerts::Style::warning);
    EXPECT_EQ(alert.messageText, QStringLiteral("Orlune has not opened your saved clips"));
    // The error's own description follows, naming the file and what is wrong with it.
    EXPECT_THAT(alert.informativeText.toStdString(),
        testing::StartsWith("Your saved files could not be backed up or loaded safely. They have not been replaced with an empty history.\n\n"
                            "ClipHistory.json: not valid JSON"));
    EXPECT_EQ(alert.buttons, QStringList {QStringLiteral("Quit")});
    EXPECT_TRUE(desktop.hotkeys.registered.empty());
    EXPECT_FALSE(app->clipboardMonitor());
    // As with a refused second instance, quitting after a failed start must not write over the
    // file that could not be read.
    app->applicationShouldTerminate();
    app->applicationWillTerminate();
    EXPECT_EQ(savedHistory(), before);
}

// Start-up gates of the test builds

namespace {

// An AppRig for builds that copy and check the saved clips before opening them. The flags go in
// through the bundle, as a build would carry them.
struct GateRig : AppRig {
    static inline QString const container = QStringLiteral(".var/app/com.brimvale.orlune/data");
    explicit GateRig(bool beta, bool privateTesting, bool savingOn, QString identifier = QStringLiteral("com.brimvale.orlune"))
        : AppRig({{QStringLiteral("BVBetaRelease"), beta}, {QStringLiteral("BVPrivateTesting"), privateTesting},
              {QStringLiteral("BVReleaseBundleIdentifier"), identifier}})
    {
        // The base class has already built store and delegate by now. The change still takes
        // effect because the store asks for its folder later, through the function it was given.
        dataFolder = container;
        desktop.prefs.saveClipsOnQuit = savingOn;
    }
    QString saved() const { return folder.path(dataFolder + QStringLiteral("/BrimvaleOrlune")); }
    // Filtering by name leaves out other entries of the folder, such as the catalog of managed
    // backups, so the size is the number of backups.
    QStringList backups() const { return folder.names(dataFolder + QStringLiteral("/BrimvaleOrlune Verified Backups")).filter(QStringLiteral("Before-Opening-")); }
    // value(0) gives an empty string when there is no backup, so a failing test compares a wrong
    // path and does not read past the end of the list.
    QString backupFolder() const { return folder.path(dataFolder + QStringLiteral("/BrimvaleOrlune Verified Backups/")) + backups().value(0); }
    QStringList messages() const
    {
        QStringList texts;
        for (auto const& alert : alerts.shown())
            texts << alert.messageText;
        return texts;
    }
};

QString const confirmed = QStringLiteral("Saved clips backed up and verified");
QString const keepQuestion = QStringLiteral("Keep your saved clips?");
QString const notOpened = QStringLiteral("Orlune has not opened your saved clips");

}

TEST(StartupGates, TheAnswersDecideWhetherAndHowTheSavedClipsOpen)
{
    // The answers are button positions: 0 is Quit, 1 goes on and 2 is Show Backup. They are used
    // up in order, one for each alert, and reveals is the number of times the backup should have
    // been shown in the file manager.
    struct Case {
        char const* name;
        bool beta, privateTesting, savingOn;
        std::vector<int> answers;
        QStringList expectedAlerts;
        bool opens;
        int reveals = 0;
    };
    Case const cases[] = {
        {"beta, saving on", true, false, true, {}, {}, true},
        {"beta, saving off, Keep Saved Clips", true, false, false, {1}, {keepQuestion}, true},
        {"beta, saving off, Quit", true, false, false, {0}, {keepQuestion}, false},
        {"private, saving on, Open Orlune", false, true, true, {1}, {confirmed}, true},
        {"private, saving off, Keep Saved Clips and Open", false, true, false, {1}, {confirmed}, true},
        {"private, Show Backup twice, then Quit", false, true, true, {2, 2, 0}, {confirmed, confirmed, confirmed}, false, 2},
        {"both, saving off, both accepted", true, true, false, {1, 1}, {confirmed, keepQuestion}, true},
        {"both, saving off, the beta question declined", true, true, false, {1, 0}, {confirmed, keepQuestion}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GateRig rig(c.beta, c.privateTesting, c.savingOn);
        rig.saveHistoryFile({QStringLiteral("newest"), QStringLiteral("older")});
        auto before = rig.savedHistory();
        // The alerts are answered inside the start-up call, so the answers have to be queued
        // before it.
        for (int answer : c.answers)
            rig.alerts.answerNext(answer);
        // In the Show Backup row the answers 2, 2, 0 bring up the same alert three times: two
        // showings of the folder, each followed by the question again, and then the quit. Showing
        // the backup is no decision and must not let the start go on.
        auto launch = rig.app->applicationDidFinishLaunching();
        rig.desktop.scheduler.runPending();
        EXPECT_EQ(rig.messages(), c.expectedAlerts);
        EXPECT_EQ(rig.backups().size(), 1) << "the backup was taken before anything was asked";
        // Builds a list with the backup's path repeated, so the check covers both the number of
        // showings and the folder. With zero reveals it is an empty list.
        EXPECT_EQ(rig.desktop.workspace.revealedPaths, std::vector<QString>(std::size_t(c.reveals), rig.backupFolder()));
        EXPECT_EQ(launch == AppDelegate::Launch::running, c.opens);
        if (c.opens) {
            EXPECT_FALSE(rig.app->startupInput) << "dropped once old backups were pruned";
            EXPECT_EQ(rig.historyTexts(), (QStringList {QStringLiteral("newest"), QStringLiteral("older")}));
            EXPECT_TRUE(rig.desktop.prefs.saveClipsOnQuit()) << "keeping the saved clips switches saving on";
        } else {
            // Quit is the user's choice and no failure, so the exit code is zero, yet nothing may
            // have been opened or registered.
            EXPECT_EQ(rig.app->exitCode(), 0);
            EXPECT_TRUE(rig.store->history().empty());
            EXPECT_TRUE(rig.desktop.hotkeys.registered.empty());
        }
        // Holds for both outcomes: a refused start has nothing to save, and one that opened the
        // clips without changing them leaves the same bytes.
        rig.app->applicationWillTerminate();
        EXPECT_EQ(rig.savedHistory(), before);
    }
}

TEST(StartupGates, TheirAlertsSayWhatWasBackedUpWhere)
{
    GateRig rig(false, true, false);
    rig.saveHistoryFile({QStringLiteral("one")});
    rig.folder.write(rig.dataFolder + QStringLiteral("/BrimvaleOrlune/metadata.json"), "{}");
    // This file lies in a subfolder. With the history and the metadata it makes the 3 files named
    // in the alert, so the count has to include files below the top folder.
    rig.folder.write(rig.dataFolder + QStringLiteral("/BrimvaleOrlune/ClipSets/Work.json"), "{}");
    rig.alerts.answerNext(0);
    rig.app->applicationDidFinishLaunching();
    ASSERT_EQ(rig.alerts.shown().size(), 1u);
    auto const& alert = rig.alerts.shown()[0];
    EXPECT_EQ(alert.informativeText,
        QStringLiteral("A byte-for-byte copy of 3 saved data files has been read back and checked.\n\nOriginal: ") + rig.saved()
            + QStringLiteral("\n\nBackup: ") + rig.backupFolder()
            + QStringLiteral("\n\nSave Clips when quitting is off. Choose Keep Saved Clips and Open to enable saving and load the existing clips safely. Quit leaves the original data unchanged."));
    EXPECT_EQ(alert.buttons, (QStringList {QStringLiteral("Quit"), QStringLiteral("Keep Saved Clips and Open"), QStringLiteral("Show Backup")}));
    EXPECT_GE(rig.host.activations, 1);

    // The beta question has its own wording and two buttons. Show Backup belongs to the private
    // build's alert, so 2 is no valid answer here.
    GateRig beta(true, false, false);
    beta.saveHistoryFile({QStringLiteral("one")});
    beta.alerts.answerNext(0);
    beta.app->applicationDidFinishLaunching();
    ASSERT_EQ(beta.alerts.shown().size(), 1u);
    EXPECT_EQ(beta.alerts.shown()[0].informativeText,
        QStringLiteral("Saving clips was off. Your saved files have been backed up and verified at ") + beta.backupFolder()
            + QStringLiteral(". Keep Saved Clips enables saving and opens them; Quit leaves them unchanged."));
    EXPECT_EQ(beta.alerts.shown()[0].buttons, (QStringList {QStringLiteral("Quit"), QStringLiteral("Keep Saved Clips")}));
}

TEST(StartupGates, APrivateTestingBuildStartsOnlyOnTheReleaseBuildsSavedClips)
{
    auto const unsupported = StartupHistoryBackup::Failure(StartupHistoryBackup::Failure::unsupportedPath).errorDescription();
    // An empty reason stands for the message about missing files, which names the folder and so
    // has to be put together inside the loop.
    struct Case {
        char const* name;
        QString identifier;
        QString dataFolder;
        bool savedClips;
        QString reason;
    };
    Case const cases[] = {
        {"another identifier", QStringLiteral("com.brimvale.orlune.other"), GateRig::container, true, unsupported},
        {"outside the release build's container", QStringLiteral("com.brimvale.orlune"), QStringLiteral("share"), true, unsupported},
        {"another build's container", QStringLiteral("com.brimvale.orlune"), QStringLiteral(".var/app/com.brimvale.other/data"), true, unsupported},
        {"no saved clips", QStringLiteral("com.brimvale.orlune"), GateRig::container, false, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GateRig rig(false, true, true, c.identifier);
        // Set after the rig was built, to try folders outside the expected container. The
        // identifier cannot be changed this way because the bundle was built with it.
        rig.dataFolder = c.dataFolder;
        if (c.savedClips)
            rig.saveHistoryFile({QStringLiteral("kept")});
        auto before = rig.savedHistory();
        EXPECT_EQ(rig.app->applicationDidFinishLaunching(), AppDelegate::Launch::endedEarly);
        // These refusals are failures and not choices, hence the exit code of 1 and a single Quit
        // button.
        EXPECT_EQ(rig.app->exitCode(), 1);
        ASSERT_EQ(rig.alerts.shown().size(), 1u);
        auto reason = c.reason.isEmpty() ? QStringLiteral("No saved files were found in the expected original container: ") + rig.saved()
                + QStringLiteral(". This private candidate will not start an empty replacement session.")
                                         : c.reason;
        EXPECT_EQ(rig.alerts.shown()[0].messageText, notOpened);
        EXPECT_EQ(rig.alerts.shown()[0].informativeText,
            QStringLiteral("The safety backup could not be verified. Your saved history has not been loaded, cleared, or replaced.\n\n") + reason);
        EXPECT_EQ(rig.alerts.shown()[0].buttons, QStringList {QStringLiteral("Quit")});
        // The place is judged before anything is copied, so a refused start leaves no backup
        // behind.
        EXPECT_TRUE(rig.backups().isEmpty());
        EXPECT_EQ(rig.savedHistory(), before);
    }
}

TEST(StartupGates, ABetaBuildWithoutSavedClipsOrWithAFailedBackup)
{
    // Saving is off, which would lead to the question about keeping the clips, but with no saved
    // clips there is nothing to ask about or to back up. The start goes on and does not even make
    // the backups folder.
    GateRig empty(true, false, false);
    EXPECT_EQ(empty.app->applicationDidFinishLaunching(), AppDelegate::Launch::running);
    EXPECT_TRUE(empty.alerts.shown().empty());
    EXPECT_FALSE(empty.folder.exists(empty.dataFolder + QStringLiteral("/BrimvaleOrlune Verified Backups")));

    GateRig refused(true, false, true);
    refused.saveHistoryFile({QStringLiteral("kept")});
    // A plain file stands where the backups folder would have to be, so no backup can be made. The
    // start must end then, even though the saved clips themselves could be read.
    refused.folder.write(refused.dataFolder + QStringLiteral("/BrimvaleOrlune Verified Backups"), "a file in the way");
    EXPECT_EQ(refused.app->applicationDidFinishLaunching(), AppDelegate::Launch::endedEarly);
    ASSERT_EQ(refused.alerts.shown().size(), 1u);
    EXPECT_EQ(refused.alerts.shown()[0].informativeText,
        QStringLiteral("Your saved files could not be backed up or loaded safely. They have not been replaced with an empty history.\n\n")
            + StartupHistoryBackup::Failure(StartupHistoryBackup::Failure::unsupportedPath).errorDescription());

    // A flag that is not a Boolean does not make a beta build.
    AppRig ordinary({{QStringLiteral("BVBetaRelease"), QStringLiteral("yes")}});
    // This build starts like an ordinary one: it opens the clips without a backup, since the text
    // "yes" was not taken for a true flag.
    ordinary.saveHistoryFile({QStringLiteral("kept")});
    EXPECT_EQ(ordinary.app->applicationDidFinishLaunching(), AppDelegate::Launch::running);
    EXPECT_FALSE(ordinary.folder.exists(ordinary.dataFolder + QStringLiteral("/BrimvaleOrlune Verified Backups")));
}

// A data folder that is a link (a dotfile manager's, or one kept on another disk) is used as
// it is: the backups are made beside the saved clips, wherever the link leads.
TEST(StartupGates, ALinkedDataFolderIsUsedAsItIs)
{
    struct Case {
        char const* name;
        bool beta, privateTesting;
    };
    Case const cases[] {
        {"beta", true, false},
        {"private testing", false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GateRig rig(c.beta, c.privateTesting, true);
        // The target is made first, then the folder that will hold the link, then the link itself.
        // saveHistoryFile() writes through the link, so the clips end up under disk/orlune-data.
        rig.folder.makeFolder(QStringLiteral("disk/orlune-data"));
        rig.folder.makeFolder(QStringLiteral(".var/app/com.brimvale.orlune"));
        rig.folder.symlink(rig.folder.path(QStringLiteral("disk/orlune-data")), rig.dataFolder);
        rig.saveHistoryFile({QStringLiteral("kept")});
        // The private build uses this answer to go on. The beta build asks nothing while saving is
        // on, so there the answer is left over.
        rig.alerts.answerNext(1);
        EXPECT_EQ(rig.app->applicationDidFinishLaunching(), AppDelegate::Launch::running)
            << (rig.alerts.shown().empty() ? std::string() : rig.alerts.shown().back().informativeText.toStdString());
        EXPECT_EQ(rig.historyTexts(), QStringList {QStringLiteral("kept")});
        // Looked up at the real place and not through the link, which shows that the backups lie
        // on the same disk as the clips.
        auto backups = rig.folder.names(QStringLiteral("disk/orlune-data/BrimvaleOrlune Verified Backups")).filter(QStringLiteral("Before-Opening-"));
        EXPECT_EQ(backups.size(), 1);
        EXPECT_EQ(rig.folder.mode(QStringLiteral("disk/orlune-data/BrimvaleOrlune Verified Backups")), 0700u);
        EXPECT_TRUE(rig.folder.isLink(rig.dataFolder)) << "the link stays";
    }
}

// Folders of ours that others could enter are made private, but only once a start has got as
// far as opening the saved clips: a refused start leaves them as they were.
TEST(StartupGates, OurFoldersOpenToOthersAreMadePrivateOnlyWhenTheStartGoesOn)
{
    struct Case {
        char const* name;
        bool beta, privateTesting, savingOn;
        std::vector<int> answers;
        std::function<void(GateRig&)> arrange;
        bool tightened;
    };
    auto nothing = [](GateRig&) { };
    Case const cases[] {
        {"ordinary build", false, false, true, {}, nothing, true},
        {"ordinary build, saving off", false, false, false, {}, nothing, true},
        {"beta, saving on", true, false, true, {}, nothing, true},
        {"beta, saving off, Keep Saved Clips", true, false, false, {1}, nothing, true},
        {"beta, saving off, Quit", true, false, false, {0}, nothing, false},
        {"private testing, Open Orlune", false, true, true, {1}, nothing, true},
        {"private testing, Quit", false, true, true, {0}, nothing, false},
        {"beta, the backup refused", true, false, true, {},
            [](GateRig& rig) { rig.folder.symlink(QStringLiteral("/etc/hostname"), rig.dataFolder + QStringLiteral("/BrimvaleOrlune/link")); }, false},
    };
    QString const saved = QStringLiteral("/BrimvaleOrlune");
    QString const clipSets = QStringLiteral("/BrimvaleOrlune/ClipSets");
    QString const backups = QStringLiteral("/BrimvaleOrlune Verified Backups");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GateRig rig(c.beta, c.privateTesting, c.savingOn);
        rig.saveHistoryFile({QStringLiteral("kept")});
        rig.folder.makeFolder(rig.dataFolder + clipSets);
        rig.folder.makeFolder(rig.dataFolder + backups);
        // The modes are set by a separate chmod because folders are created under the process's
        // umask, which would usually take away write access for others.
        for (auto const& folder : {saved, clipSets, backups})
            ::chmod(rig.folder.bytesPath(rig.dataFolder + folder).c_str(), 0777);
        // Runs after the folders exist and their modes are set. The last row uses it to put a link
        // among the saved clips, which makes the backup refuse them.
        c.arrange(rig);
        for (int answer : c.answers)
            rig.alerts.answerNext(answer);
        rig.app->applicationDidFinishLaunching();
        // The backups folder is the gates' alone; an ordinary build leaves it to them.
        for (auto const& folder : {saved, clipSets, backups}) {
            bool gated = c.beta || c.privateTesting;
            // For an ordinary build that starts, the clips folder and ClipSets become 0700 while
            // the backups folder stays 0777. For a beta build that starts, all three become 0700.
            // After Quit or a refused backup, all three stay 0777.
            auto expected = c.tightened && (folder != backups || gated) ? 0700u : 0777u;
            EXPECT_EQ(rig.folder.mode(rig.dataFolder + folder), expected) << folder.toStdString();
        }
    }
}

// A backup problem that stops nothing is still told: one line each, one alert per launch.
TEST(StartupGates, BackupProblemsAreReportedOnceAndPruningFollowsEachLaunch)
{
    GateRig rig(true, false, true);
    rig.saveHistoryFile({QStringLiteral("kept")});
    // A file blocks the place where managed backups are recorded. The copy itself still succeeds,
    // so the start goes on with a notice in place of ending.
    rig.folder.write(rig.dataFolder + QStringLiteral("/BrimvaleOrlune Verified Backups/.orlune-managed-v1"), "a file in the way");
    rig.launch();
    ASSERT_EQ(rig.alerts.shown().size(), 1u);
    EXPECT_EQ(rig.alerts.shown()[0].messageText, localizedString(QStringLiteral("alert.backupProblem.title")));
    EXPECT_TRUE(rig.alerts.shown()[0].informativeText.contains(QStringLiteral("The backup could not be registered")));
    EXPECT_EQ(rig.historyTexts(), QStringList {QStringLiteral("kept")});

    // Launch after launch with the catalog broken: the unregistered backups are ours and pruned.
    for (int i = 0; i < 5; ++i) {
        // The text changes from round to round, so each launch has different clips to back up.
        rig.saveHistoryFile({QStringLiteral("kept ") + QString::number(i)});
        rig.makeApp();
        rig.launch();
    }
    // Six launches have been made, one above and five in the loop. That gives six alerts but three
    // backups, so the older ones were pruned even though none could be recorded.
    EXPECT_EQ(rig.backups().size(), 3);
    EXPECT_EQ(rig.alerts.shown().size(), 6u) << "once per launch";
}

TEST_F(LaunchedApp, SavingPausedAlertComesOnceOnTheMainQueue)
{
    // The store reports the stop at once, but the alert is put on the main queue, so nothing shows
    // before runPending(). A second stop adds no alert, and the one shown keeps the first error's
    // text.
    store->stopPersistence(std::make_exception_ptr(std::runtime_error("the folder changed on disk")));
    EXPECT_TRUE(alerts.shown().empty()) << "the store may stop from anywhere; the alert waits for the main queue";
    desktop.scheduler.runPending();
    store->stopPersistence(std::make_exception_ptr(std::runtime_error("again")));
    desktop.scheduler.runPending();
    ASSERT_EQ(alerts.shown().size(), 1u);
    auto const& alert = alerts.shown().front();
    EXPECT_EQ(alert.style, Alerts::Style::warning);
    EXPECT_EQ(alert.messageText, QStringLiteral("Saving clips is paused"));
    EXPECT_EQ(alert.informativeText, QStringLiteral("Restart Orlune to reload your saved clips.\n\nthe folder changed on disk"));
    EXPECT_TRUE(alert.buttons.isEmpty());
    EXPECT_TRUE(app->clipboardMonitor()->isRunning()) << "the program keeps running";
}

TEST_F(AppDelegateTest, QuitSavesWhatWasNotYetSavedAndReleasesTheHotkeys)
{
    saveHistoryFile({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    launch();
    // Changes the history in memory and leaves the file behind at three clips. This gives the quit
    // something to save.
    store->removeFirstClip();
    ASSERT_EQ(ClipboardStore::readHistory(savedHistory()).size(), 3u) << "dropping the newest clip waits for the next save";

    // Quitting has two steps. This one saves, bringing the file down to two clips;
    // applicationWillTerminate() then gives back the hotkeys and stops the monitor.
    app->applicationShouldTerminate();
    EXPECT_EQ(ClipboardStore::readHistory(savedHistory()).size(), 2u);
    app->applicationWillTerminate();
    EXPECT_TRUE(desktop.hotkeys.registered.empty());
    EXPECT_FALSE(app->clipboardMonitor()->isRunning());
}

// With saving off the quit must not leave even an empty folder behind, so the test looks for the
// folder and not for the file.
TEST_F(AppDelegateTest, QuitWithSavingOffWritesNothing)
{
    desktop.prefs.saveClipsOnQuit = false;
    launch();
    setHistory({QStringLiteral("not kept")});
    app->applicationShouldTerminate();
    app->applicationWillTerminate();
    EXPECT_FALSE(QFile::exists(folder.path(dataFolder + QStringLiteral("/BrimvaleOrlune"))));
}

TEST_F(LaunchedApp, SettingsAddAndRemoveTheirHotkeys)
{
    struct Case {
        // A pointer to a member, so one loop can switch settings of different names. The last
        // row's setting governs two hotkeys, which have to come and go together.
        Published<bool> PreferencesManager::*setting;
        std::vector<std::uint32_t> ids;
    };
    Case const cases[] = {
        {&PreferencesManager::pasteRawOnKey, {HotkeyManager::pasteRawKeyID}},
        {&PreferencesManager::clipRevolver, {HotkeyManager::clipRevolverID}},
        {&PreferencesManager::clipAppend, {HotkeyManager::clipAppendID}},
        {&PreferencesManager::clipPaletteOnHotKey, {HotkeyManager::historyBrowserToggleID, HotkeyManager::archiveBrowserToggleID}},
    };
    for (auto const& c : cases) {
        // Switched on before off, so the removal is tested on a hotkey that is known to be there.
        // The delegate acts on a changed setting in a later turn, hence the runPending().
        for (bool on : {true, false}) {
            desktop.prefs.*c.setting = on;
            desktop.scheduler.runPending();
            for (auto id : c.ids)
                EXPECT_EQ(desktop.hotkeys.registeredIds().contains(id), on) << id;
        }
    }
}

// Paste orchestration

TEST_F(LaunchedApp, PasteThatCannotHappenChangesNothing)
{
    setHistory({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // With this setting a paste moves its clip to the front. A paste that fails halfway would
    // therefore show in the order of the clips, which must stay A, B, C.
    desktop.prefs.lastClipOnTop = true;
    app->archiveHotkeyPasteCoordinator().startListening();
    desktop.accessibility.trusted = false;
    auto changeCount = desktop.general.changeCount();

    // Three routes into the same refusal. The revolver would also take the newest clip out of the
    // history, so it must find out that pasting is impossible before it removes anything.
    app->paste(store->history()[2], false, false);
    hotkey(HotkeyAction::of(K::clipRevolver));
    hotkey(HotkeyAction::pasteClip(1));

    EXPECT_EQ(historyTexts(), (QStringList {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_FALSE(app->clipboardMonitor()->skipNextChange) << "the user's next copy would be dropped";
    EXPECT_TRUE(app->archiveHotkeyPasteCoordinator().isListening());
    EXPECT_TRUE(ctrlVHotkeyRegistered());
    EXPECT_EQ(desktop.general.changeCount(), changeCount);
    // Long enough for a delayed keystroke to have been sent, had one been planned.
    desktop.scheduler.advance(2.5);
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
    EXPECT_GE(permissionWindows, 1) << "the user is told how to allow pasting";

    // Plain text asked of a picture: the same.
    desktop.accessibility.trusted = true;
    auto picture = ClipboardItem::create({{PasteboardType::png, "png bytes"}}, {}, std::nullopt);
    store->history = {picture, store->history()[0]};
    // An explicit request for plain text from a clip without text is refused as a whole. The
    // plain-paste hotkey behaves differently: it pastes such a clip as it is.
    app->paste(picture, true, false);
    EXPECT_FALSE(app->clipboardMonitor()->skipNextChange);
    EXPECT_TRUE(ctrlVHotkeyRegistered());
    EXPECT_EQ(desktop.general.changeCount(), changeCount);

    // An alert of ours up, with no other application to go to: the same, with a beep.
    setHistory({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // The loop runs over a copy because quitting an application changes the list of running ones.
    for (auto const& other : std::vector(desktop.workspace.running))
        desktop.workspace.quit(other);
    // Leaves the program itself as the only running application. With its alert up it cannot step
    // aside, so there is nowhere for the keystroke to go.
    desktop.workspace.launch(bundle.identifier(), ownPid);
    modalAlertUp = true;
    desktop.sounds.played.clear();
    hotkey(HotkeyAction::pasteClip(2));
    EXPECT_EQ(historyTexts(), (QStringList {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_FALSE(app->clipboardMonitor()->skipNextChange);
    EXPECT_TRUE(ctrlVHotkeyRegistered());
    EXPECT_EQ(desktop.general.changeCount(), changeCount);
    EXPECT_EQ(desktop.sounds.played, QStringList {QStringLiteral("beep")});
    // The alert answered, the same key pastes.
    modalAlertUp = false;
    // Index 2 is C, which moves to the front at once. The total of one keystroke after the wait
    // also proves that none of the refused pastes sent one.
    hotkey(HotkeyAction::pasteClip(2));
    EXPECT_EQ(historyTexts().front(), QStringLiteral("C"));
    desktop.scheduler.advance(2.5);
    EXPECT_EQ(ctrlVPosts(), 1u);
}

TEST_F(LaunchedApp, LastClipOnTopDecidesTheOrderAndWhetherThePasteIsRecorded)
{
    // A clip from the history is moved by the paste itself, or left in place, so the monitor has
    // to skip the coming pasteboard change or it would record the clip again. A clip from an
    // archive is not in the history, so the monitor may record it.
    struct Case {
        bool lastClipOnTop;
        bool inHistory;
        QString expectedFirst;
        bool expectedSkip;
    };
    Case const cases[] = {
        {true, true, QStringLiteral("C"), true},
        {true, false, QStringLiteral("A"), false},
        {false, true, QStringLiteral("A"), true},
    };
    for (auto const& c : cases) {
        setHistory({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        // Cleared by hand so that a flag left from the previous row cannot pass for the result of
        // this one.
        app->clipboardMonitor()->skipNextChange = false;
        desktop.prefs.lastClipOnTop = c.lastClipOnTop;
        auto clip = c.inHistory ? store->history()[2] : textClip(QStringLiteral("archived"));
        app->paste(clip, false, false);
        // Checked before the clock moves, so this is the order the paste itself made. That is why
        // A is still first for the archived clip: the monitor has not looked yet.
        EXPECT_EQ(historyTexts().front(), c.expectedFirst) << c.lastClipOnTop << c.inHistory;
        EXPECT_EQ(app->clipboardMonitor()->skipNextChange, c.expectedSkip) << c.lastClipOnTop << c.inHistory;
        EXPECT_EQ(pasteboardText(), clip->menuTitle);
        // Lets the delayed keystroke, the hotkey's return and the monitor's next look pass before
        // the next row begins.
        desktop.scheduler.advance(2.5);
    }
}

TEST_F(LaunchedApp, PlainTextComesFromTheSettingTheOptionKeyOrTheCaller)
{
    // Option reverses the setting: with raw pasting on, holding it brings the formatting back. The
    // caller's request wins over both. As a formula, plain is forceRaw, or alwaysPasteRaw
    // differing from optionHeld.
    struct Case {
        bool alwaysPasteRaw;
        bool optionHeld;
        bool forceRaw;
        bool plainOnly;
    };
    Case const cases[] = {
        {false, false, false, false},
        {false, true, false, true},
        {true, false, false, true},
        {true, true, false, false},
        {false, false, true, true},
        {true, true, true, true},
    };
    auto clip = ClipboardItem::create({{PasteboardType::string, "text"}, {PasteboardType::html, "<b>text</b>"}}, QStringLiteral("text"), std::nullopt);
    for (auto const& c : cases) {
        desktop.prefs.alwaysPasteRaw = c.alwaysPasteRaw;
        desktop.keyEvents.heldFlags = c.optionHeld ? ModifierFlag::option : 0;
        app->paste(clip, c.forceRaw, true);
        // The clip carries text and HTML, so missing HTML on the pasteboard is the sign that it
        // was pasted as plain text.
        bool hasHTML = desktop.general.dataForType(PasteboardType::html).has_value();
        EXPECT_EQ(hasHTML, !c.plainOnly) << c.alwaysPasteRaw << c.optionHeld << c.forceRaw;
        desktop.scheduler.advance(2.5);
    }
}

TEST_F(LaunchedApp, OnlyTheLatestPasteBringsTheCtrlVHotkeyBack)
{
    setHistory({QStringLiteral("first"), QStringLiteral("second")});
    // Keeps the clips in place, so index 1 is still the second clip after the first paste.
    desktop.prefs.lastClipOnTop = false;
    std::vector<bool> registeredAtPost;
    // Notes whether the hotkey was registered at the moment of each keystroke. A look at the end
    // would miss a grab that came back too early and went away again.
    desktop.keyEvents.onPost = [&](auto const&) { registeredAtPost.push_back(ctrlVHotkeyRegistered()); };

    hotkey(HotkeyAction::pasteClip(0));
    // The first paste is at 0 s and plans its restore for 1.0 s; the second is at 0.9 s. At 1.05 s
    // the first restore is due but must do nothing. The hotkey is still away at 1.85 s and is back
    // by 1.95 s, one second after the second paste.
    desktop.scheduler.advance(0.9);
    hotkey(HotkeyAction::pasteClip(1));
    desktop.scheduler.advance(0.15);
    EXPECT_FALSE(ctrlVHotkeyRegistered()) << "the first paste's restore ran under the second paste";
    EXPECT_TRUE(app->commandVMonitor()->shouldIgnoreNextCommandV);
    desktop.scheduler.advance(0.1);
    EXPECT_EQ(registeredAtPost, (std::vector<bool> {false, false})) << "our own grab would swallow the keystroke";
    desktop.scheduler.advance(0.7);
    EXPECT_FALSE(ctrlVHotkeyRegistered());
    desktop.scheduler.advance(0.1);
    EXPECT_TRUE(ctrlVHotkeyRegistered()) << "back 1.0 s after the latest paste";
    EXPECT_FALSE(app->commandVMonitor()->shouldIgnoreNextCommandV);
}

TEST_F(LaunchedApp, AClipPasteDoesNotRestoreTheHotkeyUnderALaterTextPaste)
{
    setHistory({QStringLiteral("first")});
    desktop.prefs.lastClipOnTop = false;
    std::vector<bool> registeredAtPost;
    desktop.keyEvents.onPost = [&](auto const&) { registeredAtPost.push_back(ctrlVHotkeyRegistered()); };

    hotkey(HotkeyAction::pasteClip(0));
    desktop.scheduler.advance(0.9);
    // Goes straight to the paste engine and not through the delegate's paste(), yet it has to
    // cancel the restore planned by the clip paste. At 1.3 s, past that earlier time, the hotkey
    // must still be away.
    app->pasteEngine().pasteString(QStringLiteral("tool result"));
    desktop.scheduler.advance(0.4);
    EXPECT_EQ(registeredAtPost, (std::vector<bool> {false, false})) << "our own grab would swallow the text paste";
    EXPECT_FALSE(ctrlVHotkeyRegistered());
    desktop.scheduler.advance(0.6);
    EXPECT_TRUE(ctrlVHotkeyRegistered()) << "back 1.0 s after the text paste";
}

TEST_F(LaunchedApp, PassThroughPostsCtrlVAndTakesTheHotkeyBackSoon)
{
    // With V already up, the keystroke is posted within the call. The hotkey is away for just 0.08
    // s, far shorter than after a clip paste, so the user's next Ctrl+V is caught again.
    app->passThroughCommandV();
    EXPECT_EQ(ctrlVPosts(), 1u);
    EXPECT_FALSE(ctrlVHotkeyRegistered());
    EXPECT_TRUE(app->commandVMonitor()->shouldIgnoreNextCommandV);
    desktop.scheduler.advance(0.08);
    EXPECT_TRUE(ctrlVHotkeyRegistered());
    EXPECT_FALSE(app->commandVMonitor()->shouldIgnoreNextCommandV);

    // The user still holds the V: a second press of it would not arrive, so the keystroke
    // waits for it to come up, and the hotkey stays away until after it.
    desktop.keyEvents.keysDown = {VirtualKey::v};
    app->passThroughCommandV();
    // Longer than the 0.08 s that were enough above, which shows that the wait for V holds back
    // both the keystroke and the hotkey's return.
    desktop.scheduler.advance(0.1);
    EXPECT_EQ(ctrlVPosts(), 1u);
    EXPECT_FALSE(ctrlVHotkeyRegistered());
    desktop.keyEvents.keysDown.clear();
    // Releasing V is noticed by looking again after a short while, so a small advance is needed
    // before the second keystroke appears. The 0.08 s count from there.
    desktop.scheduler.advance(0.02);
    EXPECT_EQ(ctrlVPosts(), 2u);
    EXPECT_FALSE(ctrlVHotkeyRegistered());
    desktop.scheduler.advance(0.08);
    EXPECT_TRUE(ctrlVHotkeyRegistered());

    // Without trust nothing is posted and the total stays at two. The hotkey still has to return,
    // or Ctrl+V would be lost to the program from then on.
    desktop.accessibility.trusted = false;
    app->passThroughCommandV();
    desktop.scheduler.advance(0.08);
    EXPECT_EQ(ctrlVPosts(), 2u);
    EXPECT_TRUE(ctrlVHotkeyRegistered());
    EXPECT_GE(permissionWindows, 1);
}

// Hotkey dispatch

TEST_F(LaunchedApp, DigitHotkeysPasteTheHistoryClipAtTheirIndex)
{
    setHistory({QStringLiteral("only")});
    // The history holds one clip, so index 1 is past its end. The hotkey must do nothing then, not
    // fall back to another clip.
    hotkey(HotkeyAction::pasteClip(1));
    desktop.scheduler.advance(0.3);
    EXPECT_EQ(ctrlVPosts(), 0u);
    hotkey(HotkeyAction::pasteClip(0));
    desktop.scheduler.advance(0.3);
    EXPECT_EQ(ctrlVPosts(), 1u);
    EXPECT_EQ(pasteboardText(), QStringLiteral("only"));
}

TEST_F(LaunchedApp, ClipRevolverPastesTheNewestAndTakesItOut)
{
    setHistory({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    QStringList pasted;
    // Reads the pasteboard when the keystroke goes out, since that is what the receiving
    // application would get. The waits of 0.3 s let each keystroke go before the next clip
    // replaces the text.
    desktop.keyEvents.onPost = [&](auto const&) { pasted << *pasteboardText(); };
    hotkey(HotkeyAction::of(K::clipRevolver));
    desktop.scheduler.advance(0.3);
    hotkey(HotkeyAction::of(K::clipRevolver));
    desktop.scheduler.advance(0.3);
    EXPECT_EQ(pasted, (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(historyTexts(), QStringList {QStringLiteral("C")});
}

TEST_F(LaunchedApp, PlainPasteKeyStripsOnlyClipsThatHaveText)
{
    struct Case {
        std::shared_ptr<ClipboardItem> clip;
        QString keptType;
        bool htmlExpected;
    };
    Case const cases[] = {
        {ClipboardItem::create({{PasteboardType::png, "png"}}, {}, std::nullopt), PasteboardType::png, false},
        {ClipboardItem::create({{PasteboardType::string, "t"}, {PasteboardType::html, "<i>t</i>"}}, QStringLiteral("t"), std::nullopt),
            PasteboardType::string, false},
    };
    for (auto const& c : cases) {
        store->history = {c.clip};
        // The picture has no text to reduce to, so it is pasted whole and its PNG data is expected
        // on the pasteboard. The second clip has both kinds and must lose its HTML.
        hotkey(HotkeyAction::of(K::pasteRawKey));
        EXPECT_TRUE(desktop.general.dataForType(c.keptType).has_value()) << c.keptType.toStdString();
        EXPECT_EQ(desktop.general.dataForType(PasteboardType::html).has_value(), c.htmlExpected);
        desktop.scheduler.advance(2.5);
    }
}

// The Ctrl+V gesture

TEST_F(LaunchedApp, CtrlVWithNoGestureModePassesThroughAtOnceAndListensForSlots)
{
    // Without a gesture there is no second V to wait for, so the keystroke goes on at once
    // although Ctrl has not come up. Slot keys still work because listening starts all the same.
    desktop.prefs.clipBrowserOpenMode = 2;
    desktop.scheduler.runPending();
    hotkey(HotkeyAction::of(K::armArchivePaste));
    EXPECT_EQ(ctrlVPosts(), 1u);
    EXPECT_TRUE(app->archiveHotkeyPasteCoordinator().isListening());
}

TEST_F(LaunchedApp, QuickCtrlVIsPassedThroughOnceCtrlIsReallyUp)
{
    // The delegate looks at the keys that are held, not just at reported events. Setting the flag
    // makes the V count as pressed with Ctrl still down.
    desktop.keyEvents.heldFlags = ModifierFlag::command;
    hotkey(HotkeyAction::of(K::armArchivePaste));
    EXPECT_EQ(ctrlVPosts(), 0u) << "decided when Ctrl goes up";
    EXPECT_TRUE(app->archiveHotkeyPasteCoordinator().isListening());

    // A release reported while a probe still sees Ctrl changes nothing.
    app->handleCommandReleased();
    EXPECT_TRUE(app->archiveHotkeyPasteCoordinator().isListening());
    EXPECT_EQ(ctrlVPosts(), 0u);

    // Both steps are needed: the held flag has to be clear, and the change of modifiers has to be
    // reported. The delegate acts on the report after checking that Ctrl is really up.
    desktop.keyEvents.heldFlags = 0;
    desktop.scheduler.advance(0.01);
    monitors.flagsGlobally(0, desktop.scheduler.now());
    EXPECT_EQ(ctrlVPosts(), 1u);
    EXPECT_FALSE(app->archiveHotkeyPasteCoordinator().isListening());
}

TEST_F(LaunchedApp, CtrlVThatIsOursOrForOurOwnTextFieldStartsNoGesture)
{
    // Marks the next Ctrl+V as one the program sent itself. The mark covers a single press: the
    // hotkey uses it up and does nothing else.
    app->commandVMonitor()->shouldIgnoreNextCommandV = true;
    hotkey(HotkeyAction::of(K::armArchivePaste));
    EXPECT_FALSE(app->commandVMonitor()->shouldIgnoreNextCommandV);
    EXPECT_FALSE(app->archiveHotkeyPasteCoordinator().isListening());

    // With the mark gone, this press is the user's. It goes into the program's own text field, so
    // it must neither count as a first V nor be posted to another application.
    host.editableFieldFocused = true;
    hotkey(HotkeyAction::of(K::armArchivePaste));
    EXPECT_EQ(host.fieldPastes, 1);
    EXPECT_FALSE(app->archiveHotkeyPasteCoordinator().isListening());
    EXPECT_EQ(app->commandVMonitor()->vPressCount(), 0);
    EXPECT_EQ(ctrlVPosts(), 0u);
}

TEST_F(LaunchedApp, SlotKeyAfterCtrlVPastesTheActiveArchivesClip)
{
    setHistory({QStringLiteral("h0"), QStringLiteral("h1"), QStringLiteral("h2")});
    auto archived = textClip(QStringLiteral("in slot 3"));
    // The slot is chosen by this number and not by the clip's place in the set, where it is the
    // first and only one.
    archived->hotkeyID = 3;
    store->clipSets = {ClipSet::create(QStringLiteral("Work"), {archived})};
    store->activeClipSetName = QStringLiteral("Work");
    desktop.keyEvents.heldFlags = ModifierFlag::command;

    hotkey(HotkeyAction::of(K::armArchivePaste));
    // Key code 20 with Ctrl normally belongs to digit hotkey 3. While the gesture listens, the
    // same key is registered for archive slot 3, so a press reaches the archive and not the
    // history.
    EXPECT_EQ(desktop.hotkeys.idFor(20, HotkeyModifier::command), HotkeyManager::firstArchiveSlotID + 3);
    // Pressed through the registered hotkeys, so the test covers the changed registration as well
    // as the handler.
    ASSERT_TRUE(desktop.hotkeys.press(20, HotkeyModifier::command));
    desktop.scheduler.runPending();
    EXPECT_EQ(pasteboardText(), QStringLiteral("in slot 3"));
    EXPECT_TRUE(app->didPasteWhileClipBarOpen);
    EXPECT_EQ(desktop.hotkeys.idFor(20, HotkeyModifier::command), 3u) << "the digit hotkeys are back";

    // Ctrl goes up afterwards: nothing more is pasted.
    desktop.scheduler.advance(0.3);
    // The release would normally pass the quick Ctrl+V through. The slot key has already used the
    // gesture, so the total must stay at one keystroke.
    desktop.keyEvents.heldFlags = 0;
    monitors.flagsGlobally(0, desktop.scheduler.now());
    desktop.scheduler.advance(0.3);
    EXPECT_EQ(ctrlVPosts(), 1u);
}

TEST_F(LaunchedApp, ArchiveSessionThatTimesOutResetsTheGesture)
{
    desktop.keyEvents.heldFlags = ModifierFlag::command;
    hotkey(HotkeyAction::of(K::armArchivePaste));
    ASSERT_EQ(app->commandVMonitor()->vPressCount(), 1);
    // Past the end of the listening session, with Ctrl still held. The count of V presses has to
    // be cleared along with it, or the next press would count as the second.
    desktop.scheduler.advance(8.1);
    ASSERT_FALSE(app->archiveHotkeyPasteCoordinator().isListening());

    // The next Ctrl+V is a first V again, not the second V that opens the clip bar.
    hotkey(HotkeyAction::of(K::armArchivePaste));
    EXPECT_FALSE(app->commandVMonitor()->clipBarShownByCommandV());
    EXPECT_EQ(app->commandVMonitor()->vPressCount(), 1);
    EXPECT_TRUE(app->archiveHotkeyPasteCoordinator().isListening());
}

// Append mode

// The clip bar

namespace {

// Plays the gesture that opens the bar with Ctrl held and pastes when it goes up. openByGesture()
// leaves Ctrl down, so moves and flips go between it and releaseCtrl().
struct ClipBarGesture : LaunchedApp {
    // Ctrl held, V, V: the second V shows the bar.
    void openByGesture()
    {
        desktop.keyEvents.heldFlags = ModifierFlag::command;
        hotkey(HotkeyAction::of(K::armArchivePaste));
        hotkey(HotkeyAction::of(K::armArchivePaste));
    }
    // Clears the held keys before reporting the change, since the delegate checks them again when
    // the report arrives. The last wait lets the keystroke of the paste go out.
    void releaseCtrl()
    {
        desktop.keyEvents.heldFlags = 0;
        desktop.scheduler.advance(0.01);
        monitors.flagsGlobally(0, desktop.scheduler.now());
        desktop.scheduler.advance(0.3);
    }
    // One id is enough to tell, as the bar's hotkeys are meant to be there while it is shown and
    // to be given back when it closes.
    bool clipBarHotkeysRegistered() const { return desktop.hotkeys.registeredIds().contains(HotkeyManager::firstClipBarID); }
};

}

TEST_F(ClipBarGesture, SecondVShowsTheBarAndTheReleasePastesTheFocusedClip)
{
    setHistory({QStringLiteral("h0"), QStringLiteral("h1"), QStringLiteral("h2")});
    openByGesture();
    ASSERT_TRUE(clipBarWindow && clipBarWindow->visible);
    // The bar keeps 205 points free on both sides: 205 + 1510 + 205 is 1920.
    EXPECT_EQ(clipBarWindow->frame, QRect(205, 24, 1510, 210));
    EXPECT_TRUE(clipBarHotkeysRegistered());
    hotkey(HotkeyAction::clipBarMoveFocus(-1));
    hotkey(HotkeyAction::of(K::armArchivePaste)); // a third V moves one more to the right
    hotkey(HotkeyAction::clipBarMoveFocus(+1));
    releaseCtrl();
    EXPECT_EQ(pasteboardText(), QStringLiteral("h1"));
    EXPECT_FALSE(clipBarWindow->visible);
    EXPECT_FALSE(clipBarHotkeysRegistered());
}

TEST_F(ClipBarGesture, CtrlCFlipsAndTheReleasePastesTheArchivesLeftmostClip)
{
    setHistory({QStringLiteral("h0")});
    auto second = textClip(QStringLiteral("slot 1"));
    second->hotkeyID = 1;
    auto first = textClip(QStringLiteral("slot 0"));
    first->hotkeyID = 0;
    // The clip for slot 1 is put in before the one for slot 0. The flipped bar has to order them
    // by slot, so the first one it offers is the set's second.
    store->clipSets = {ClipSet::create(QStringLiteral("Work"), {second, first})};
    store->activeClipSetName = QStringLiteral("Work");
    openByGesture();
    hotkey(HotkeyAction::of(K::clipBarFlip));
    // Gives the flip time to finish before the release pastes whatever has the focus.
    desktop.scheduler.advance(0.5);
    releaseCtrl();
    EXPECT_EQ(pasteboardText(), QStringLiteral("slot 0"));
}

TEST_F(ClipBarGesture, CopyWhileHiddenIsFocusedAtTheNextShow)
{
    setHistory({QStringLiteral("h0"), QStringLiteral("h1")});
    openByGesture();
    releaseCtrl();
    // Lets the paste finish and the monitor take the program's own pasteboard write. Otherwise the
    // fresh copy could be the change that gets skipped.
    desktop.scheduler.advance(1.5);
    desktop.general.simulateCopy({{PasteboardType::string, "fresh"}});
    desktop.scheduler.advance(0.5);
    openByGesture();
    releaseCtrl();
    EXPECT_EQ(pasteboardText(), QStringLiteral("fresh"));
}

TEST_F(ClipBarGesture, ToggledBarSurvivesTheReleaseAndAClickPastesOnlyOnce)
{
    setHistory({QStringLiteral("h0"), QStringLiteral("h1")});
    hotkey(HotkeyAction::of(K::toggleClipBar));
    ASSERT_TRUE(clipBarWindow->visible);
    // The bar was opened without holding Ctrl, so a release of Ctrl must not close it or paste;
    // for that reason nothing watches for one.
    EXPECT_FALSE(app->clipBarCommandReleaseMonitor().isWatching());

    openByGesture();
    auto& view = app->clipBarPanel()->view();
    // With two clips the first tile is h1, the older one. The click pastes it and closes the bar
    // while Ctrl is still held from the gesture.
    view.click(view.tiles().at(0).rect.center());
    desktop.scheduler.advance(0.3);
    EXPECT_EQ(pasteboardText(), QStringLiteral("h1"));
    // The total is kept here because the release that follows ends the same gesture and could
    // paste a second time.
    auto posts = ctrlVPosts();
    releaseCtrl();
    EXPECT_EQ(ctrlVPosts(), posts) << "the release pastes nothing more";

    // The click had closed the bar, so this opens it again. Pressing and releasing Ctrl leaves it
    // open, and the toggle after that closes it.
    hotkey(HotkeyAction::of(K::toggleClipBar));
    desktop.keyEvents.heldFlags = ModifierFlag::command;
    releaseCtrl();
    EXPECT_TRUE(clipBarWindow->visible);
    hotkey(HotkeyAction::of(K::toggleClipBar));
    EXPECT_FALSE(clipBarWindow->visible);
    EXPECT_FALSE(clipBarHotkeysRegistered());
}

TEST_F(ClipBarGesture, ScreenChangeReplacesTheBarAndAnAppearanceChangeRedrawsThePictures)
{
    clipBarWindow->visibleFrame = QRect(0, 0, 600, 400);
    app->screenParametersChanged();
    // Margins of 205 on a screen 600 wide would leave 190, yet the bar is expected to be 300 wide:
    // it does not shrink without limit. Its height stays 210.
    EXPECT_EQ(clipBarWindow->frame, QRect(205, 0, 300, 210));
    auto clip = textClip(QStringLiteral("pictured"));
    ClipSnapshotCache::shared().snapshot(*clip, 180);
    // Without this check an empty cache would pass the test below even if the appearance change
    // cleared nothing.
    ASSERT_GT(ClipSnapshotCache::shared().count(), 0u);
    app->appearanceChanged();
    EXPECT_EQ(ClipSnapshotCache::shared().count(), 0u);
}

TEST_F(LaunchedApp, AppendMergesTheSelectionIntoTheNewestClip)
{
    setHistory({QStringLiteral("first part")});
    // The separator is read from the settings, so the merged text can be told from one joined with
    // a default.
    desktop.prefs.defaults().setObject(QStringLiteral(" + "), ClipboardMonitor::separatorKey);
    desktop.selection.simulateCopy({{PasteboardType::string, "second part"}});
    // The selection is read after a delay. Append mode must not be on before its copy is written,
    // or a foreign copy in between would be merged. Once written, the next poll merges it as
    // "first part" + " + " + "second part" and turns the mode off.
    hotkey(HotkeyAction::of(K::clipAppend));
    EXPECT_FALSE(app->clipboardMonitor()->appendMode) << "armed by the copy's write alone";
    desktop.scheduler.advance(PasteEngine::afterActivationDelay);
    EXPECT_TRUE(app->clipboardMonitor()->appendMode);
    desktop.scheduler.advance(0.6);
    desktop.scheduler.runPending();
    EXPECT_EQ(historyTexts(), QStringList {QStringLiteral("first part + second part")});
    EXPECT_FALSE(app->clipboardMonitor()->appendMode);
}

TEST_F(LaunchedApp, AnotherProgramsCopyDuringAnAppendIsAClipOfItsOwn)
{
    desktop.prefs.defaults().setObject(QStringLiteral(" + "), ClipboardMonitor::separatorKey);
    // Two orders of the same three events, the append, its copy and a foreign copy. In neither may
    // the foreign text be joined to the clip that was newest before it.
    struct Case {
        char const* name;
        // When the other program copies: while the selection is read, or after our write and
        // before the poller took it.
        bool beforeOurWrite;
        QStringList expected;
    };
    Case const cases[] = {
        // Merged into the newest clip, which the other program's copy has become.
        {"while the selection is read", true, {"unrelated + second part", "first part"}},
        {"overtaking our write", false, {"unrelated", "first part"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        setHistory({QStringLiteral("first part")});
        // Holds back the answer to the request for the selection until finishReadings(), so the
        // test can place the other program's copy exactly before or after the append's own write.
        desktop.selection.holdReadings = true;
        desktop.selection.simulateCopy({{PasteboardType::string, "second part"}});
        hotkey(HotkeyAction::of(K::clipAppend));
        desktop.scheduler.advance(PasteEngine::afterActivationDelay);
        ASSERT_EQ(desktop.selection.heldReadings(), 1u);
        if (c.beforeOurWrite) {
            desktop.general.simulateCopy({{PasteboardType::string, "unrelated"}});
            // The monitor records the foreign copy while the append still waits. It becomes the
            // newest clip, so the append's text is later joined to it, giving "unrelated + second
            // part".
            desktop.scheduler.advance(0.6);
            desktop.scheduler.runPending();
            EXPECT_EQ(historyTexts(), (QStringList {QStringLiteral("unrelated"), QStringLiteral("first part")})) << "recorded, not merged";
        }
        // Writes the append's copy to the pasteboard. In the second row another copy replaces it
        // before the next poll, so the selection's text is lost, and the mode has to end without
        // merging the foreign one.
        desktop.selection.finishReadings();
        if (!c.beforeOurWrite)
            desktop.general.simulateCopy({{PasteboardType::string, "unrelated"}});
        desktop.scheduler.advance(0.6);
        desktop.scheduler.runPending();
        EXPECT_EQ(historyTexts(), c.expected);
        EXPECT_FALSE(app->clipboardMonitor()->appendMode);
        desktop.selection.holdReadings = false;
    }
}

TEST_F(LaunchedApp, AppendStaysArmedOnlyWhileItsCopyCanStillArrive)
{
    // Without trust nothing can be copied.
    desktop.accessibility.trusted = false;
    // An append that cannot copy must not leave the mode on, as the next ordinary copy would then
    // be merged into the newest clip.
    hotkey(HotkeyAction::of(K::clipAppend));
    EXPECT_FALSE(app->clipboardMonitor()->appendMode);
    desktop.scheduler.runPending();
    EXPECT_GE(permissionWindows, 1);
    desktop.accessibility.trusted = true;

    // No selection: nothing comes.
    setHistory({QStringLiteral("newest")});
    hotkey(HotkeyAction::of(K::clipAppend));
    // Enough time for the selection to be asked for and found empty.
    desktop.scheduler.advance(0.15);
    EXPECT_FALSE(app->clipboardMonitor()->appendMode);

    // The copy is made but not recorded (its application is excluded): a later, unrelated
    // copy is a clip of its own.
    desktop.prefs.defaults().setObject(QStringList {QStringLiteral("org.gnome.Zenity")}, ClipboardMonitor::excludedAppsKey);
    desktop.selection.simulateCopy({{PasteboardType::string, "secret selection"}});
    hotkey(HotkeyAction::of(K::clipAppend));
    // The monitor ignores the copy, so no merge ends the mode; the time limit has to. The extra
    // 0.2 s puts the check clearly past it.
    desktop.scheduler.advance(AppDelegate::appendArmWindow + 0.2);
    EXPECT_FALSE(app->clipboardMonitor()->appendMode);
    // Recording is allowed again, so the next copy would be merged if the mode had stayed on. Two
    // separate clips at the end show that it had not.
    desktop.prefs.defaults().removeObject(ClipboardMonitor::excludedAppsKey);
    desktop.general.simulateCopy({{PasteboardType::string, "unrelated"}});
    desktop.scheduler.advance(0.6);
    EXPECT_EQ(historyTexts(), (QStringList {QStringLiteral("unrelated"), QStringLiteral("newest")}));
}

// Browser windows

namespace {

// Writes the calls it gets into a list owned by the test, so their order can be checked and can
// still be read after the window is gone. The two flags are open, so a test can imitate what a
// user does to the window directly.
struct FakeBrowserWindow final : BrowserWindow {
    FakeBrowserWindow(ClipboardStore& store, BrowserMode mode, QStringList& log) : BrowserWindow(store, mode), log(log) {}
    bool isVisible() const override { return visible; }
    bool isMiniaturized() const override { return miniaturized; }
    void deminiaturize() override
    {
        miniaturized = false;
        log << QStringLiteral("deminiaturize");
    }
    void showWindow() override
    {
        visible = true;
        log << QStringLiteral("show");
    }
    void makeKeyAndOrderFront() override { log << QStringLiteral("front"); }
    void closeWindow() override
    {
        visible = false;
        log << QStringLiteral("close");
    }
    QStringList& log;
    bool visible = false;
    bool miniaturized = false;
    // Expires with the window.
    std::shared_ptr<bool> const alive = std::make_shared<bool>(true);
};

}

TEST_F(LaunchedApp, BrowserWindowsAreMadeOnceKeptWhenClosedAndDroppedByAToggle)
{
    QStringList log;
    int made = 0;
    app->makeBrowserWindow = [&](BrowserMode mode) {
        ++made;
        return std::make_unique<FakeBrowserWindow>(*store, mode, log);
    };
    // The cast is right as long as the hook above makes the windows. A missing window gives null,
    // so the result has to be checked before use once a window may have been dropped.
    auto window = [&] { return static_cast<FakeBrowserWindow*>(app->browserWindow(BrowserMode::history)); };
    // Makes the foreign application the front one before the window opens, because that is the
    // program a later paste has to return to.
    desktop.workspace.activate(desktop.workspace.runningApplications().front());
    hotkey(HotkeyAction::of(HotkeyAction::Kind::toggleHistory));
    EXPECT_EQ(log, QStringList {QStringLiteral("show")}) << "brought to front one turn later";
    desktop.scheduler.runPending();
    EXPECT_EQ(log, (QStringList {QStringLiteral("show"), QStringLiteral("front")}));
    EXPECT_EQ(app->pasteEngine().previousApp()->processIdentifier, 4242) << "the paste goes back to the application in front";
    auto* first = window();

    window()->visible = false;  // closed with its close button
    window()->miniaturized = true;
    // Opening again reuses the closed window: the same object, shown and then restored from its
    // minimised state before it is brought to front. mid(2) skips the two entries of the first
    // opening.
    hotkey(HotkeyAction::of(HotkeyAction::Kind::toggleHistory));
    desktop.scheduler.runPending();
    EXPECT_EQ(window(), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(log.mid(2), (QStringList {QStringLiteral("show"), QStringLiteral("deminiaturize"), QStringLiteral("front")}));

    // Watches the window without keeping it alive. The pointer from window() could not be used for
    // this, since it may not be followed after the window is destroyed.
    std::weak_ptr<bool> dropped = window()->alive;
    // This toggle acts differently from toggleHistory: with the window showing, it closes it and
    // lets go of it. The delegate forgets the window at once, while its destruction waits for a
    // later turn.
    hotkey(HotkeyAction::of(HotkeyAction::Kind::toggleHistoryBrowser));
    EXPECT_EQ(log.last(), QStringLiteral("close"));
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(dropped.expired()) << "hidden at once, destroyed on a later turn";
    desktop.scheduler.runPending();
    EXPECT_TRUE(dropped.expired());
    hotkey(HotkeyAction::of(HotkeyAction::Kind::toggleHistoryBrowser));
    desktop.scheduler.runPending();
    EXPECT_EQ(made, 2) << "a toggle after a drop builds a new window";
    EXPECT_TRUE(window()->visible);

    app->showSearchBrowserWindow();
    app->showArchiveBrowserWindow();
    // Two history windows so far, plus one for search and one for the archive.
    EXPECT_EQ(made, 4) << "each mode has its own window";
    EXPECT_NE(app->browserWindow(BrowserMode::search), app->browserWindow(BrowserMode::archive));
}

// The windows below the shell are built with hooks that find the running delegate when they
// are used: without one they do nothing, and the strip's paste says so to paste by itself.
TEST_F(AppDelegateTest, HooksOfTheWindowsReachTheRunningDelegateAndDoNothingWithoutOne)
{
    // Shows nothing; its presence is what counts. With a tray item the delegate has a menu whose
    // About and Quit the hooks can run.
    struct QuietItem final : StatusItem {
        void setImage(QString const&, QString const&, QString const&) override {}
        void setToolTip(QString const&) override {}
        void setMenu(StatusMenu const&) override {}
    };
    // Made once, before any delegate has started, and used through all four stages of the test.
    // The hooks must look for the running delegate at each call and not remember one.
    auto const hooks = AppDelegate::browserAppHooks(bundle);
    std::vector<BrowserMode> made;
    QStringList windowLog;
    int preferences = 0;
    // Makes the same calls at each stage, so the stages differ only in what is running. It returns
    // whether the paste through the delegate was accepted.
    auto useEveryHook = [&] {
        setHistory({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        desktop.prefs.lastClipOnTop = true;
        // In the last stage the delegate is gone, though the store still holds the clips. In the
        // first stage one exists but has not been launched, so the hooks must not find it either.
        if (app) {
            app->makeBrowserWindow = [&](BrowserMode mode) {
                made.push_back(mode);
                return std::make_unique<FakeBrowserWindow>(*store, mode, windowLog);
            };
            app->presentPreferencesWindow = [&] { ++preferences; };
        }
        hooks.pasteClip(store->history()[2]);
        hooks.showSearchWindow();
        hooks.skipNextClipboardChange();
        for (auto command : {BrowserPrefsMenu::Command::preferences, BrowserPrefsMenu::Command::about, BrowserPrefsMenu::Command::quit})
            hooks.runPrefsCommand(command);
        // With a running delegate the paste above has already made the order C, A, B, so index 1
        // is A here and the result is A, C, B. Without one the order is unchanged and index 1 is
        // B.
        bool const pastedThroughTheDelegate = AppDelegate::pasteThroughRunningDelegate(store->history()[1], true);
        hooks.pasteString(QStringLiteral("typed"));
        desktop.scheduler.advance(0.5);
        return pastedThroughTheDelegate;
    };

    ASSERT_EQ(AppDelegate::shared(), nullptr);
    auto const changes = desktop.general.changeCount();
    EXPECT_FALSE(useEveryHook());
    EXPECT_EQ(historyTexts(), (QStringList {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(desktop.general.changeCount(), changes);
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(preferences, 0);
    EXPECT_EQ(host.activations + host.terminations, 0);
    EXPECT_EQ(hooks.pasteEngine(), nullptr);
    EXPECT_EQ(AppDelegate::runningPasteEngine(), nullptr);

    makeApp();
    launch();
    // Built before the delegate ran, the hooks reach it now.
    EXPECT_TRUE(useEveryHook());
    EXPECT_EQ(historyTexts(), (QStringList {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}))
        << "both pastes moved their clip to the top";
    EXPECT_EQ(pasteboardText(), QStringLiteral("typed"));
    // One keystroke each for C, A and the typed text.
    EXPECT_EQ(ctrlVPosts(), 3u);
    EXPECT_EQ(made, std::vector {BrowserMode::search});
    EXPECT_EQ(preferences, 1);
    EXPECT_EQ(host.terminations, 0) << "no tray item, so no About and no Quit";
    EXPECT_EQ(hooks.pasteEngine(), &app->pasteEngine());
    // Cleared first because the pastes and the earlier hook calls may have left it on.
    app->clipboardMonitor()->skipNextChange = false;
    hooks.skipNextClipboardChange();
    EXPECT_TRUE(app->clipboardMonitor()->skipNextChange);

    // With a tray, About and Quit do what its items do.
    app.reset();
    // Counters in the rig and the test run on across delegates, so those looked at anew are set
    // back.
    preferences = 0;
    host.activations = 0;
    makeStatusItem = [] { return std::unique_ptr<StatusItem>(std::make_unique<QuietItem>()); };
    makeApp();
    launch();
    useEveryHook();
    // Quit reached the host, which merely counts the request, so the delegate is still there for
    // the next step to remove.
    EXPECT_EQ(host.terminations, 1);

    // Gone again: nothing.
    app.reset();
    made.clear();
    // Keystrokes of the earlier stages stay in the list, so the check compares its size with this
    // one and does not expect it to be empty.
    auto const before = desktop.keyEvents.posted.size();
    EXPECT_FALSE(useEveryHook());
    EXPECT_EQ(desktop.keyEvents.posted.size(), before);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(hooks.pasteEngine(), nullptr);
}

TEST_F(AppDelegateTest, TriggerIconsComeAndGoWithTheirSettingsAndTheMouseTriggerTicksOnlyForThem)
{
    // Leaves the history icon as the one reason for the mouse trigger to run. A setting that opens
    // windows by the mouse alone would keep it ticking to the end and hide the last check.
    desktop.prefs.hasTriggerArchivePalette = false;
    desktop.prefs.openOnShiftMouse = false;
    desktop.prefs.triggerScaling = 2;
    launch();
    ASSERT_NE(app->historyTriggerIcon(), nullptr);
    EXPECT_TRUE(app->historyTriggerIcon()->isVisible());
    // A scaling of 2 gives an icon of 60 points, and 0, further down, gives one of 30, not one
    // without size.
    EXPECT_EQ(app->historyTriggerIcon()->frame(), QRectF(1220, 716, 60, 60));
    EXPECT_EQ(app->archiveTriggerIcon(), nullptr);
    ASSERT_NE(app->mouseTriggerMonitor(), nullptr);
    EXPECT_TRUE(app->mouseTriggerMonitor()->isTicking());

    // The saved place is written before the icon is switched on, since it is needed when the icon
    // is made. The key depends on the kind of icon, so the history icon is not moved by it.
    desktop.defaults.setObject(QVariantList {100.0, 200.0}, TriggerIconPanel::positionKey(TriggerIconPanel::IconType::archive));
    desktop.prefs.triggerScaling = 0;
    desktop.prefs.hasTriggerArchivePalette = true;
    // Both settings change before the queue runs. One icon goes and the other comes in the same
    // turn, and the mouse trigger has to serve the new one.
    desktop.prefs.hasTriggerHistoryPalette = false;
    desktop.scheduler.runPending();
    EXPECT_EQ(app->historyTriggerIcon(), nullptr);
    ASSERT_NE(app->archiveTriggerIcon(), nullptr);
    EXPECT_EQ(app->archiveTriggerIcon()->frame(), QRectF(100, 200, 30, 30)) << "at its saved place, 30 points for no scaling";

    desktop.prefs.hasTriggerArchivePalette = false;
    desktop.scheduler.runPending();
    EXPECT_EQ(app->archiveTriggerIcon(), nullptr);
    EXPECT_FALSE(app->mouseTriggerMonitor()->isTicking()) << "no icon and no edge setting: no tick";
}

TEST_F(LaunchedApp, RestingOnAnIconShowsItsBrowserAndItsClickTogglesIt)
{
    QStringList log;
    // Set before the pointer reaches the icon, because the first showing asks this hook for the
    // window.
    app->makeBrowserWindow = [&](BrowserMode mode) { return std::make_unique<FakeBrowserWindow>(*store, mode, log); };
    auto* icon = app->archiveTriggerIcon();
    ASSERT_NE(icon, nullptr);
    // The pointer is moved without an event; the mouse trigger finds it over the icon on one of
    // its ticks within the next 0.2 s.
    screens.pointer = icon->frame().center();
    desktop.scheduler.advance(0.2);
    ASSERT_NE(app->browserWindow(BrowserMode::archive), nullptr);
    EXPECT_TRUE(app->browserWindow(BrowserMode::archive)->isVisible());

    desktop.prefs.mouseClickToClose = true;
    // A click is the press and the release together, both without moving the icon. The pointer
    // stays where it is, so the ticks after the click still find it there and must not count it as
    // a new arrival.
    icon->mouseDown();
    icon->mouseUp();
    EXPECT_EQ(app->browserWindow(BrowserMode::archive), nullptr) << "the click closed it";
    desktop.scheduler.advance(1);
    EXPECT_EQ(app->browserWindow(BrowserMode::archive), nullptr) << "and resting on the icon does not reopen it";
}
