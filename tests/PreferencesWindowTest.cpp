/*
 * Drives the preferences window through its Qt widgets and checks what reaches the settings, the
 * login item and the alerts. A test prepares stored values, builds a window on a
 * PreferencesManager, brings a tab to the front, then finds controls by their catalogue text and
 * operates them. Work a tab puts on the scheduler runs only when the test calls runPending, so a
 * check made before that can see stale widgets. Tabs are addressed by index: 0 system, 1 general,
 * 2 clip palettes, 3 clip browser, 4 exclusion list. Some tests replace a fixture part with a real
 * settings file, autostart folder, message box or desktop entry scan.
 */
#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "platform/qt/XdgLoginItem.h"
#include "preferences/DesktopEntryScanner.h"
#include "preferences/PreferencesNavigation.h"
#include "preferences/ui/PreferencesTabs.h"
#include "preferences/ui/PreferencesWindow.h"
#include "platform/StringCatalog.h"
#include "platform/ui/QtAlerts.h"
#include "support/InMemoryUserDefaults.h"
#include "support/SwitchableLoginItem.h"
#include "support/InMemoryWorkspace.h"
#include "support/ManualScheduler.h"
#include "support/ScriptedAlerts.h"
#include "support/ShownMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTabWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include "support/DarkPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Both literals are read as Latin-1, and the third member is left at its default.
InstalledApp app(char const* id, char const* name) { return { QString::fromLatin1(id), QString::fromLatin1(name), {} }; }

// The order of the members matters: prefs is constructed from defaults, bundle and loginItem, so
// these must be declared above it. GoogleTest builds a new fixture for each test, so stored
// values, queued jobs, the chosen tab and recorded alerts do not carry over.
class PreferencesWindowTest : public ::testing::Test {
protected:
    InMemoryUserDefaults defaults;
    MainBundle bundle { QVariantMap {} };
    SwitchableLoginItem loginItem;
    PreferencesManager prefs { defaults, bundle, loginItem };
    PreferencesNavigation navigation;
    ManualScheduler scheduler;
    ScriptedAlerts alerts;
    InMemoryWorkspace workspace;
    // The order shows in the exclusion list: row 0 is the first entry here and row 1 the second.
    std::vector<InstalledApp> installed { app("org.gnome.gedit", "gedit"), app("org.keepassxc.KeePassXC", "KeePassXC") };

    std::unique_ptr<PreferencesWindow> makeWindow() { return makeWindow(prefs); }
    // The application list is passed as a function that reads installed when it is called, so a
    // test can replace the list before the tab scans. The last argument runs a scan job on the
    // spot, on the calling thread. Windows made here share navigation, which is how a second
    // window learns the tab chosen in the first. The lambda captures the fixture, so a window must
    // not outlive it.
    std::unique_ptr<PreferencesWindow> makeWindow(PreferencesManager& settings)
    {
        SystemTabModel::Environment system { alerts, workspace, QString(), QString(), {} };
        return std::make_unique<PreferencesWindow>(PreferencesWindow::Services { settings, navigation, scheduler, system,
            [this] { return installed; }, [](std::function<void()> job) { job(); } });
    }

    // Searches the whole tree below tab and compares the complete text, so part of a caption does
    // not match. The first match wins; without one the result is null, which callers assert before
    // they use it.
    template<typename W>
    static W* find(QWidget* tab, QString const& text)
    {
        for (auto* w : tab->findChildren<W*>())
            if (w->text() == text)
                return w;
        return nullptr;
    }
    // One tab in front, drawn, with what it queued (a scan, a colour reload) done.
    void showTab(PreferencesWindow& window, int index)
    {
        // The first round of events shows and paints the tab, which may put work on the scheduler.
        // runPending carries that work out, and the second round delivers the events it caused.
        // Without the last two steps a check could read the tab before its list or colours
        // arrived.
        window.tabs()->setCurrentIndex(index);
        QApplication::processEvents();
        scheduler.runPending();
        QApplication::processEvents();
    }
    // Shows the window before switching, so that the tab really becomes visible and fills itself.
    // The result is null if the tab holds no list widget.
    QListWidget* showExclusionList(PreferencesWindow& window)
    {
        window.show();
        showTab(window, 4);
        return window.tab(4)->findChild<QListWidget*>();
    }
    static QString text(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }
};

TEST_F(PreferencesWindowTest, FixedSizeFiveTabsAndTheTabLastChosen)
{
    auto window = makeWindow();
    EXPECT_EQ(window->size(), QSize(700, 600));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    ASSERT_EQ(window->tabs()->count(), 5);
    EXPECT_EQ(window->tabs()->tabText(4), text("prefs.tab.exclusionList"));
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    // Switching the tab records the section in navigation. The second window below is built while
    // the first still exists and takes its starting tab from there.
    window->tabs()->setCurrentIndex(4);
    EXPECT_EQ(navigation.selection(), PreferencesSection::exclusionList);
    EXPECT_EQ(makeWindow()->tabs()->currentIndex(), 4);
}

TEST_F(PreferencesWindowTest, ShowingEveryTabWritesNothingAndShowsStrayValuesClamped)
{
    // Each value is a valid variant but wrong for its key: not a number, far too large, a word for
    // a number, a list for a string.
    defaults.setObject(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("AlphaValue"));
    defaults.setObject(1e308, QStringLiteral("ClipSize"));
    defaults.setObject(QStringLiteral("lots"), QStringLiteral("TriggerAlpha"));
    defaults.setObject(QStringList { QStringLiteral("x") }, QStringLiteral("SeparatorString"));
    // The fixture's prefs was constructed before these values were stored, so the test makes its
    // own manager afterwards.
    PreferencesManager stray { defaults, bundle, loginItem };
    // The counter restarts here, so that the four setObject calls above and anything the
    // constructor wrote are not counted as writes made by showing tabs.
    defaults.writes = 0;
    SystemTabModel::Environment system { alerts, workspace, QString(), QString(), {} };
    PreferencesWindow window({ stray, navigation, scheduler, system, [this] { return installed; },
        [](std::function<void()> job) { job(); } });
    window.show();
    for (int i = 0; i < 5; ++i) {
        window.tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        scheduler.runPending();
    }
    // The loop ends on tab 4, so tab 3 is brought forward again before its sliders are read.
    window.tabs()->setCurrentIndex(3);
    QApplication::processEvents();
    EXPECT_EQ(defaults.writes, 0);
    auto sliders = window.tab(3)->findChildren<QSlider*>();
    ASSERT_FALSE(sliders.empty());
    for (auto* slider : sliders)
        EXPECT_TRUE(slider->value() >= 0 && slider->value() <= slider->maximum());
}

// A settings file edited by hand or left by another version: wrong types, NaN, infinities,
// numbers far out of range, a colour given as a word. The window opens on it, every control
// shows a value it can hold, and showing the tabs leaves the file as it was.
TEST_F(PreferencesWindowTest, AStraySettingsFileOpensWithValuesTheControlsCanHoldAndStaysAsItWas)
{
    QTemporaryDir folder;
    auto path = folder.filePath(QStringLiteral("orlune.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // [General] is where QSettings keeps keys that have no group. The entries starting with @ use
    // its own notation for typed values, and the doubled backslashes put single ones in the file,
    // so its parser and not the C++ compiler reads those escapes. 1e-320 is positive but below the
    // smallest normal double.
    file.write("[General]\n"
               "MaxHistoryClips=lots\nPaletteFontSize=1e308\nAlphaValue=nan\nClipSize=-inf\n"
               "ClipMagnification=99999999999999999999999\nTextMagnification=true\nDelayTime=@Invalid()\n"
               "TriggerScaling=inf\nTriggerAlpha=-3\nFloatingIconStyle=7\nClipBrowserOpenMode=-1\n"
               "FadeInDelay=nan\nFadeInDuration=1e-320\nFocusColorR=red\nFocusColorG=1e9\nClipBarColorB=nan\n"
               "FocusColorHistoryR=@Variant(\\0\\0\\0\\x7f\\0\\0\\0)\nSeparatorString=@ByteArray(\\xff)\n"
               "ExcludedApps=7\nSaveClips=maybe\nURLShortenerService=9\neditorOnDoubleClick=2.5\n");
    // Closing flushes the text to disk before QSettings opens the same path.
    file.close();
    QSettingsUserDefaults stored(path);
    PreferencesManager stray { stored, bundle, loginItem };
    // Synchronising before the snapshot means that the bytes compared at the end differ only
    // through something done after this point.
    ASSERT_TRUE(stored.synchronize());
    auto before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    auto window = makeWindow(stray);
    window->show();
    for (int i = 0; i < 5; ++i) {
        showTab(*window, i);
        // The limits are taken from each slider, so this holds for sliders whose minimum is not
        // zero as well.
        for (auto* slider : window->tab(i)->findChildren<QSlider*>())
            EXPECT_TRUE(slider->value() >= slider->minimum() && slider->value() <= slider->maximum()) << i;
        // A NaN or an infinity that reached number formatting would show up as these letters.
        for (auto* field : window->tab(i)->findChildren<QLineEdit*>())
            EXPECT_FALSE(field->text().contains(QStringLiteral("nan"), Qt::CaseInsensitive)
                || field->text().contains(QStringLiteral("inf"), Qt::CaseInsensitive))
                << i << " " << field->text().toStdString();
        // Unlike the fields, labels are matched by case, so a caption word that begins with a
        // capital Inf does not count.
        for (auto* label : window->tab(i)->findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(QStringLiteral("nan")) || label->text().contains(QStringLiteral("inf")))
                << i << " " << label->text().toStdString();
    }
    auto fields = window->tab(1)->findChildren<QLineEdit*>();
    // MaxHistoryClips is stored as the word lots, yet a field must show a whole number from 2 to
    // 1000. Parsing goes through the default locale so that a grouped text such as 1,000 is
    // accepted where the comma is the separator.
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [](QLineEdit* f) {
        bool number = false;
        auto limit = QLocale().toLongLong(f->text(), &number);
        return number && limit >= 2 && limit <= 1000;
    }));
    // Pushes any pending write to disk first. Without this, a value changed by showing a tab could
    // still sit in memory and the file would look untouched.
    ASSERT_TRUE(stored.synchronize());
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(PreferencesWindowTest, ControlsWriteTheirKeysAndFieldsCommitOnReturn)
{
    auto window = makeWindow();
    window->show();
    window->tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    auto* general = window->tab(1);
    auto* save = find<QCheckBox>(general, text("prefs.general.saveOnQuit"));
    ASSERT_TRUE(save);
    // The first click asks the question with no answer scripted, and the box must end up ticked
    // again.
    save->click();
    EXPECT_TRUE(save->isChecked()) << "the question, unanswered, keeps saving on";
    EXPECT_TRUE(prefs.saveClipsOnQuit());
    // Index 1 is the second button, the one that confirms switching saving off. Two alerts in
    // total means that each click asked once.
    alerts.answerNext(1);
    save->click();
    EXPECT_EQ(alerts.shown().size(), 2u);
    EXPECT_FALSE(save->isChecked());
    EXPECT_EQ(defaults.stored().value(QStringLiteral("SaveClips")), QVariant(false));

    auto fields = general->findChildren<QLineEdit*>();
    // The limit field is recognised by its default value of 50, so this search has to come before
    // the text is changed.
    auto limit = std::find_if(fields.begin(), fields.end(), [](QLineEdit* f) { return f->text() == QStringLiteral("50"); });
    ASSERT_NE(limit, fields.end());
    (*limit)->setText(QStringLiteral("5000"));
    // New text stays in the field alone until Return is pressed, so the setting still holds 50.
    // Return then commits it: 5000 is brought down to the upper limit of 1000, and the field is
    // rewritten with the value that was kept.
    EXPECT_EQ(prefs.maxHistoryClips(), 50);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(*limit, &enter);
    EXPECT_EQ(prefs.maxHistoryClips(), 1000);
    EXPECT_EQ((*limit)->text(), QStringLiteral("1,000"));

    window->tabs()->setCurrentIndex(3);
    QApplication::processEvents();
    auto* hold = find<QRadioButton>(window->tab(3), text("prefs.clipBrowser.openNoHotkey"));
    ASSERT_TRUE(hold);
    // This choice is stored as the number 2 and not as its caption.
    hold->click();
    EXPECT_EQ(defaults.stored().value(QStringLiteral("ClipBrowserOpenMode")).toLongLong(), 2);
}

TEST_F(PreferencesWindowTest, SizeSlidersShowPointsAndTheUpdateSwitchSaysWhyItIsOff)
{
    auto window = makeWindow();
    window->show();
    showTab(*window, 3);
    // Gathers the size captions in the order findChildren meets them, so the order of the expected
    // lists matters too.
    auto points = [&] {
        QStringList shown;
        for (auto* label : window->tab(3)->findChildren<QLabel*>())
            if (label->text().endsWith(QStringLiteral(" pt")))
                shown << label->text();
        return shown;
    };
    EXPECT_EQ(points(), (QStringList { QStringLiteral("80 pt"), QStringLiteral("180 pt") }));
    auto sliders = window->tab(3)->findChildren<QSlider*>();
    ASSERT_EQ(sliders.size(), 5);
    auto* magnified = sliders.back();
    // On an even scale from 100 to 185, 180 lies (180 - 100) / 85, about 94 percent of the way,
    // hence a position above nine tenths.
    EXPECT_GT(magnified->value(), magnified->maximum() * 9 / 10) << "180 of 100 to 185";
    defaults.writes = 0;
    // setValue emits the same change signal as a drag. Position 0 is the low end of the scale, so
    // the setting becomes 100, and only the second caption changes.
    magnified->setValue(0);
    EXPECT_EQ(prefs.clipMagnification(), 100);
    EXPECT_EQ(points(), (QStringList { QStringLiteral("80 pt"), QStringLiteral("100 pt") }));

    showTab(*window, 0);
    auto* updates = find<QCheckBox>(window->tab(0), text("prefs.system.checkUpdatesWeekly"));
    ASSERT_TRUE(updates);
    EXPECT_FALSE(updates->isEnabled());
    EXPECT_FALSE(updates->isChecked());
    auto* reason = window->tab(0)->findChild<QLabel*>(QStringLiteral("updateSwitchReason"));
    ASSERT_TRUE(reason);
    // isVisible is true only while every parent is shown as well, so tab 0 must be in front at
    // this point.
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), text("prefs.system.checkUpdatesWeeklyReason"));
}

// The real alert: Return chooses its first button, which keeps saving on; its second button
// switches saving off. Pictures of the
// question in a light and a dark palette.
TEST_F(PreferencesWindowTest, TheQuestionBeforeSavingGoesOffKeepsItOnUnlessConfirmed)
{
    QtAlerts real;
    auto original = QApplication::palette();
    for (auto [name, palette] : { std::pair { "light", original }, std::pair { "dark", darkPalette() } }) {
        QApplication::setPalette(palette);
        // The round before this one ended with saving confirmed off, so each palette starts by
        // switching it on again.
        prefs.saveClipsOnQuit = true;
        GeneralTabView tab(prefs, real);
        tab.show();
        QApplication::processEvents();
        auto* save = find<QCheckBox>(&tab, text("prefs.general.saveOnQuit"));
        ASSERT_TRUE(save);
        // The refusing pass must come first: it leaves saving on, so the second click asks again.
        // After the confirming pass the box is unticked, and another click would only tick it.
        for (bool confirm : { false, true }) {
            // Queued before the click because save->click() does not return while the question is
            // open. The timer fires inside the message box's own event loop and answers it from
            // there.
            QTimer::singleShot(0, [confirm, name = QLatin1String(name)] {
                auto* box = shownBox();
                if (!box) {
                    ADD_FAILURE() << "no question";
                    return;
                }
                if (!confirm) {
                    QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
                    box->grab().save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/preferences-saving-off-question-%1-offscreen.png").arg(name));
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    // Return goes to the box itself and not to a button, so the box's default
                    // button decides the outcome.
                    QApplication::sendEvent(box, &enter);
                    return;
                }
                for (auto* button : box->buttons())
                    if (button->text() == text("prefs.general.saveOffConfirm"))
                        button->click();
            });
            save->click();
            QApplication::processEvents();
            EXPECT_EQ(prefs.saveClipsOnQuit(), !confirm) << name;
            EXPECT_EQ(save->isChecked(), !confirm) << name;
        }
    }
    // The palette belongs to the whole application and would otherwise stay dark for the tests
    // that follow.
    QApplication::setPalette(original);
}

TEST_F(PreferencesWindowTest, LoginItemFailureUnticksTheSwitch)
{
    // A failure text makes the login item refuse the change. The click ticks the box, the refusal
    // unticks it, and one alert is recorded.
    loginItem.failure = QStringLiteral("read-only");
    auto window = makeWindow();
    window->show();
    QApplication::processEvents();
    auto* login = find<QCheckBox>(window->tab(0), text("prefs.system.launchAtLogin"));
    ASSERT_TRUE(login);
    login->click();
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(prefs.launchAtLogin());
    EXPECT_EQ(alerts.shown().size(), 1u);
}

// A file where the autostart folder must be refuses the entry whoever runs the test (root
// writes into a folder without write permission).
TEST_F(PreferencesWindowTest, AnAutostartFolderThatCannotBeMadeShowsTheAlertAndUnticks)
{
    QTemporaryDir config;
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgLoginItem autostart(config.path(), QStringLiteral("com.brimvale.orlune"), QStringLiteral("/usr/bin/orlune"),
        QStringLiteral("Orlune"));
    // This manager uses the real autostart entry in place of the fixture's loginItem, but shares
    // defaults and alerts with the fixture, so the checks below can read both.
    PreferencesManager blocked { defaults, bundle, autostart };
    auto window = makeWindow(blocked);
    window->show();
    QApplication::processEvents();
    auto* login = find<QCheckBox>(window->tab(0), text("prefs.system.launchAtLogin"));
    ASSERT_TRUE(login);
    login->click();
    QApplication::processEvents();

    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(blocked.launchAtLogin());
    // The key must hold an explicit false; a missing key would give an invalid variant and fail
    // the comparison.
    EXPECT_EQ(defaults.stored().value(QStringLiteral("LaunchAtLogin")), QVariant(false));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].messageText, text("prefs.system.loginItemFailed"));
    EXPECT_TRUE(alerts.shown()[0].informativeText.contains(blocker.fileName())) << alerts.shown()[0].informativeText.toStdString();
    // The blocking file must still be there: it is neither deleted nor replaced by a folder to
    // make room for the entry.
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}

TEST_F(PreferencesWindowTest, ResetShowsTheDefaultsInEveryTabAtOnce)
{
    // Both values differ from their defaults and belong to different tabs, so a reset that
    // refreshed only the tab in front would show.
    prefs.maxHistoryClips = 7;
    prefs.setArchiveFocusColor(Qt::green);
    auto window = makeWindow();
    window->show();
    QApplication::processEvents();
    auto* reset = find<QPushButton>(window->tab(0), text("prefs.system.resetDefaults"));
    ASSERT_TRUE(reset);
    // Here index 0, the first button, goes ahead with the reset, unlike the saving question, where
    // the second one confirms.
    alerts.answerNext(0);
    reset->click();
    // Runs what the reset left on the scheduler. Tabs 1 and 2 are then read without being brought
    // to the front.
    scheduler.runPending();
    auto fields = window->tab(1)->findChildren<QLineEdit*>();
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [](QLineEdit* f) { return f->text() == QStringLiteral("50"); }));
    // static_cast checks nothing at run time, so this relies on tab 2 being the clip palettes
    // view.
    auto* palettes = static_cast<ClipPalettesTabView*>(window->tab(2));
    EXPECT_EQ(palettes->model.color(ClipPalettesTabModel::Well::archiveLetter), QColor::fromRgbF(0.1f, 0, 0));
}

TEST_F(PreferencesWindowTest, ExclusionListTicksWriteTheIdentifiers)
{
    auto window = makeWindow();
    auto* list = showExclusionList(*window);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    // Ticking a row stores the application's identifier, not the name the row displays.
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("ExcludedApps")), QStringList { QStringLiteral("org.keepassxc.KeePassXC") });
    auto* search = window->tab(4)->findChild<QLineEdit*>();
    // The search ignores case, so GED keeps gedit and drops the other row. The list widget is
    // refilled and not replaced, which is why the earlier pointer is still used.
    search->setText(QStringLiteral("GED"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("gedit"));
}

// A thousand installed entries as real systems have them: unreadable bytes, names that are
// not UTF-8, one id twice along the search path, icons that are missing, not pictures or
// folders. Each application is listed once, and every row has an icon to show.
TEST_F(PreferencesWindowTest, AThousandEntriesSomeDamagedListEachApplicationOnceWithAnIcon)
{
    QTemporaryDir root;
    QString const folders[] = { root.filePath(QStringLiteral("home")), root.filePath(QStringLiteral("system")) };
    for (auto const& folder : folders)
        QDir().mkpath(folder);
    // ASSERT_TRUE inside a lambda leaves only the lambda, so the calls in the loop are wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    auto put = [](QString const& path, QByteArray const& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(root.filePath(QStringLiteral("garbage.png")), QByteArray(300, '\x42'));
    // Chosen by i % 5: a missing file, a file that is no picture, a folder, an unknown theme name
    // and no icon at all.
    QStringList const icons { root.filePath(QStringLiteral("missing.png")), root.filePath(QStringLiteral("garbage.png")),
        root.path(), QStringLiteral("no-such-icon-in-any-theme"), QString() };
    int listed = 0;
    for (int i = 0; i < 1000; ++i) {
        auto name = QStringLiteral("app%1.desktop").arg(i, 4, 10, QLatin1Char('0'));
        QByteArray entry = "[Desktop Entry]\nType=Application\nIcon=" + icons[i % 5].toUtf8() + "\nName=";
        // Each remainder stands for 100 of the 1000 entries. 0 is unreadable and skips the count,
        // 1 has a Latin-1 byte that is not valid UTF-8, 2 puts the same file name in both folders,
        // and 3 to 9 are ordinary. That leaves 900 listed.
        switch (i % 10) {
        case 0: ASSERT_NO_FATAL_FAILURE(put(folders[0] + u'/' + name, QByteArray(2048, '\xff'))); continue;
        case 1: entry += "Caf\xe9 " + QByteArray::number(i); break;
        case 2: ASSERT_NO_FATAL_FAILURE(put(folders[0] + u'/' + name, entry + "Earlier\n")); entry += "Later"; break;
        default: entry += "Application " + QByteArray::number(i);
        }
        ASSERT_NO_FATAL_FAILURE(put(folders[1] + u'/' + name, entry + "\n"));
        ++listed;
    }
    // The order of the folders decides which duplicate wins: home comes first, so its Earlier
    // hides the Later in system.
    std::vector<InstalledApp> scanned = DesktopEntryScanner::scan({ folders[0], folders[1] }, QStringLiteral("en_US"));
    EXPECT_EQ(int(scanned.size()), listed);
    // Must be set before the exclusion tab is shown, since the window calls back for this list.
    installed = scanned;

    auto window = makeWindow();
    auto* list = showExclusionList(*window);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), listed);
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        names << list->item(i)->text();
        EXPECT_FALSE(list->item(i)->icon().pixmap(20, 20).isNull()) << list->item(i)->text().toStdString();
    }
    // 900 / 9 gives 100, the number of entries in each remainder group.
    EXPECT_EQ(names.count(QStringLiteral("Earlier")), listed / 9);
    EXPECT_EQ(names.count(QStringLiteral("Later")), 0);
    // Decoding turns the invalid byte into one replacement character and leaves the space after it
    // intact.
    EXPECT_EQ(names.filter(QStringLiteral("Caf\uFFFD ")).size(), listed / 9);
}

TEST_F(PreferencesWindowTest, EveryTabInALightAndADarkPalette)
{
    QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
    prefs.floatingIconStyle = 0;
    // Excluding one of the two applications gives the pictures of tab 4 both a ticked and an
    // unticked row.
    defaults.setObject(QStringList { QStringLiteral("org.keepassxc.KeePassXC") }, QStringLiteral("ExcludedApps"));
    auto original = QApplication::palette();
    for (auto [name, palette] : { std::pair { "light", original }, std::pair { "dark", darkPalette() } }) {
        QApplication::setPalette(palette);
        // Built after the palette is set, so its widgets start out with those colours.
        auto window = makeWindow();
        window->show();
        for (int i = 0; i < 5; ++i) {
            showTab(*window, i);
            EXPECT_TRUE(window->grab().save(
                QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/preferences-tab%1-%2-offscreen.png").arg(i).arg(QLatin1String(name))));
        }
    }
    QApplication::setPalette(original);
}

}
