#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "preferences/PreferencesNavigation.h"
#include "preferences/ui/PreferencesTabs.h"
#include "preferences/ui/PreferencesWindow.h"
#include "platform/StringCatalog.h"
#include "support/InMemoryUserDefaults.h"
#include "support/SwitchableLoginItem.h"
#include "support/InMemoryWorkspace.h"
#include "support/ManualScheduler.h"
#include "support/ScriptedAlerts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTabWidget>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "support/DarkPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

InstalledApp app(char const* id, char const* name) { return { QString::fromLatin1(id), QString::fromLatin1(name), {} }; }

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
    std::vector<InstalledApp> installed { app("org.gnome.gedit", "gedit"), app("org.keepassxc.KeePassXC", "KeePassXC") };

    std::unique_ptr<PreferencesWindow> makeWindow()
    {
        SystemTabModel::Environment system { alerts, workspace, QString(), QString(), {} };
        return std::make_unique<PreferencesWindow>(PreferencesWindow::Services { prefs, navigation, scheduler, system,
            [this] { return installed; }, [](std::function<void()> job) { job(); } });
    }

    template<typename W>
    static W* find(QWidget* tab, QString const& text)
    {
        for (auto* w : tab->findChildren<W*>())
            if (w->text() == text)
                return w;
        return nullptr;
    }
    static QString text(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }
};

TEST_F(PreferencesWindowTest, FixedSizeFiveTabsAndTheTabLastChosen)
{
    auto window = makeWindow();
    EXPECT_EQ(window->size(), QSize(700, 600));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    ASSERT_EQ(window->tabs()->count(), 5);
    EXPECT_EQ(window->tabs()->tabText(4), text("prefs.tab.exclusionList"));
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    window->tabs()->setCurrentIndex(4);
    EXPECT_EQ(navigation.selection(), PreferencesSection::exclusionList);
    EXPECT_EQ(makeWindow()->tabs()->currentIndex(), 4);
}

TEST_F(PreferencesWindowTest, ShowingEveryTabWritesNothingAndShowsStrayValuesClamped)
{
    defaults.setObject(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("AlphaValue"));
    defaults.setObject(1e308, QStringLiteral("ClipSize"));
    defaults.setObject(QStringLiteral("lots"), QStringLiteral("TriggerAlpha"));
    defaults.setObject(QStringList { QStringLiteral("x") }, QStringLiteral("SeparatorString"));
    PreferencesManager stray { defaults, bundle, loginItem };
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
    window.tabs()->setCurrentIndex(3);
    QApplication::processEvents();
    EXPECT_EQ(defaults.writes, 0);
    auto sliders = window.tab(3)->findChildren<QSlider*>();
    ASSERT_FALSE(sliders.empty());
    for (auto* slider : sliders)
        EXPECT_TRUE(slider->value() >= 0 && slider->value() <= slider->maximum());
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
    save->click();
    EXPECT_EQ(defaults.stored().value(QStringLiteral("SaveClips")), QVariant(false));

    auto fields = general->findChildren<QLineEdit*>();
    auto limit = std::find_if(fields.begin(), fields.end(), [](QLineEdit* f) { return f->text() == QStringLiteral("50"); });
    ASSERT_NE(limit, fields.end());
    (*limit)->setText(QStringLiteral("5000"));
    EXPECT_EQ(prefs.maxHistoryClips(), 50);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(*limit, &enter);
    EXPECT_EQ(prefs.maxHistoryClips(), 1000);
    EXPECT_EQ((*limit)->text(), QStringLiteral("1,000"));

    window->tabs()->setCurrentIndex(3);
    QApplication::processEvents();
    auto* hold = find<QRadioButton>(window->tab(3), text("prefs.clipBrowser.openNoHotkey"));
    ASSERT_TRUE(hold);
    hold->click();
    EXPECT_EQ(defaults.stored().value(QStringLiteral("ClipBrowserOpenMode")).toLongLong(), 2);
}

TEST_F(PreferencesWindowTest, LoginItemFailureUnticksTheSwitch)
{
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

TEST_F(PreferencesWindowTest, ResetShowsTheDefaultsInEveryTabAtOnce)
{
    prefs.maxHistoryClips = 7;
    prefs.setArchiveFocusColor(Qt::green);
    auto window = makeWindow();
    window->show();
    QApplication::processEvents();
    auto* reset = find<QPushButton>(window->tab(0), text("prefs.system.resetDefaults"));
    ASSERT_TRUE(reset);
    alerts.answerNext(0);
    reset->click();
    scheduler.runPending();
    auto fields = window->tab(1)->findChildren<QLineEdit*>();
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [](QLineEdit* f) { return f->text() == QStringLiteral("50"); }));
    auto* palettes = static_cast<ClipPalettesTabView*>(window->tab(2));
    EXPECT_EQ(palettes->model.color(ClipPalettesTabModel::Well::archiveLetter), QColor::fromRgbF(0.1f, 0, 0));
}

TEST_F(PreferencesWindowTest, ExclusionListTicksWriteTheIdentifiers)
{
    auto window = makeWindow();
    window->show();
    window->tabs()->setCurrentIndex(4);
    QApplication::processEvents();
    scheduler.runPending();
    auto* list = window->tab(4)->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("ExcludedApps")), QStringList { QStringLiteral("org.keepassxc.KeePassXC") });
    auto* search = window->tab(4)->findChild<QLineEdit*>();
    search->setText(QStringLiteral("GED"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("gedit"));
}

TEST_F(PreferencesWindowTest, EveryTabInALightAndADarkPalette)
{
    QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
    prefs.floatingIconStyle = 0;
    auto original = QApplication::palette();
    for (auto [name, palette] : { std::pair { "light", original }, std::pair { "dark", darkPalette() } }) {
        QApplication::setPalette(palette);
        auto window = makeWindow();
        window->show();
        for (int i = 0; i < 5; ++i) {
            window->tabs()->setCurrentIndex(i);
            QApplication::processEvents();
            scheduler.runPending();
            QApplication::processEvents();
            EXPECT_TRUE(window->grab().save(
                QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/preferences-tab%1-%2-offscreen.png").arg(i).arg(QLatin1String(name))));
        }
    }
    QApplication::setPalette(original);
}

}
