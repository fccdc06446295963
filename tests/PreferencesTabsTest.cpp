#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/StringCatalog.h"
#include "preferences/ClipBrowserTabModel.h"
#include "preferences/ClipPalettesTabModel.h"
#include "preferences/GeneralTabModel.h"
#include "preferences/SliderScale.h"
#include "preferences/SystemTabModel.h"
#include "support/InMemoryUserDefaults.h"
#include "support/SwitchableLoginItem.h"
#include "support/InMemoryWorkspace.h"
#include "support/ScriptedAlerts.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

// Member order matters: `prefs` is built from the three members above it, and C++ initialises
// members in the order they are declared. It also destroys them in reverse, so `prefs` goes before
// the objects it was given.
struct Settings {
    InMemoryUserDefaults defaults;
    MainBundle bundle { QVariantMap {} };
    SwitchableLoginItem loginItem;
    PreferencesManager prefs { defaults, bundle, loginItem };

    // Reads the store itself and not `prefs`, so a value that reached only the in-memory property,
    // or went under another key, fails the check.
    QVariant stored(char const* key) const { return defaults.stored().value(QString::fromLatin1(key)); }
    // Writes counted from here on.
    void startCounting() { defaults.writes = 0; }
};

class PreferencesTabs : public ::testing::Test {
protected:
    // Number texts in these tests are written the US way, such as "1,000", so the default locale
    // is pinned before each body runs. The fixture's members are already constructed by then; only
    // what asks for the default locale afterwards sees this one.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale is global to the process, so it is set back for tests that run later.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    Settings settings;
    PreferencesManager& prefs = settings.prefs;
    ScriptedAlerts alerts;
};

// Every checkbox of every tab, with the key it must write, written out apart from the code.
std::map<std::string, char const*> const checkboxKeys = {
    { "prefs.general.saveOnQuit", "SaveClips" },
    { "prefs.general.noDoubleClips", "NoDoubleClips" },
    { "prefs.general.lastClipOnTop", "isLastClipOnTop" },
    { "prefs.general.alwaysPasteRaw", "AlwaysPasteRaw" },
    { "prefs.general.reduceDataTypes", "ReduceDataTypes" },
    { "prefs.general.pasteRawOnKey", "PasteRawOnKey" },
    { "prefs.general.storeDragAndDrop", "StoreDragAndDrop" },
    { "prefs.general.clipRevolver", "ClipRevolver" },
    { "prefs.general.clipAppend", "ClipAppend" },
    { "prefs.general.playKeyboardSound", "PlayKeyboardSound" },
    { "prefs.general.clickClipEnabled", "ClickClipEnabled" },
    { "prefs.palettes.hotkeys", "ClipPaletteOnHotKey" },
    { "prefs.palettes.shiftEdge", "OpenOnShiftMouse" },
    { "prefs.palettes.floatingHistory", "HasTriggerHistoryPalette" },
    { "prefs.palettes.floatingArchive", "HasTriggerArchivePalette" },
    { "prefs.palettes.mouseClickClose", "MouseClickToClose" },
    { "prefs.palettes.mouseClickOpen", "MouseClickToOpen" },
    { "prefs.palettes.alignMouse", "AlignMouseToFirstClip" },
    { "prefs.palettes.genieAnimation", "GenieAnimation" },
    { "prefs.clipBrowser.openOnCommandEdge", "BrowserOpenOnMouse" },
    { "prefs.clipBrowser.flipAnimation", "FlipAnimation" },
};

TEST_F(PreferencesTabs, EveryCheckboxWritesItsOwnKeyAtOnce)
{
    // Gathers the bindings of all tabs into one list to compare with the table above. The size
    // check notices a checkbox added or dropped on one side only, and the lookup by label notices
    // a renamed one.
    std::vector<CheckboxBinding> all;
    for (auto list : { GeneralTabModel::checkboxes(), ClipPalettesTabModel::leftSwitches(),
             ClipPalettesTabModel::rightSwitches(), ClipPalettesTabModel::behaviourSwitches(),
             ClipBrowserTabModel::checkboxes() })
        all.insert(all.end(), list.begin(), list.end());
    ASSERT_EQ(all.size(), checkboxKeys.size());
    for (auto const& binding : all) {
        SCOPED_TRACE(binding.labelKey);
        auto expected = checkboxKeys.find(binding.labelKey);
        ASSERT_NE(expected, checkboxKeys.end());
        // The binding holds a pointer to a member of the preferences object. The reference is
        // needed so that the assignment below reaches the real property and not a copy.
        auto& setting = prefs.*binding.setting;
        // Both values are worked out before the first pass, so a setting that starts as true is
        // set to false and then to true. Each assignment is therefore a real change that must cost
        // exactly one write, and the setting ends as it began.
        for (bool value : { !setting(), setting() }) {
            settings.startCounting();
            setting = value;
            EXPECT_EQ(settings.stored(expected->second), QVariant(value));
            EXPECT_EQ(settings.defaults.writes, 1);
        }
    }
}

// Carries the expected bounds and key beside the binding, so that the binding is compared with
// independent numbers and not with itself.
struct SliderCase {
    SliderBinding binding;
    char const* key;
    double minimum, maximum;
};

TEST_F(PreferencesTabs, SlidersSpanTheirRangesAndShowStrayValuesAtTheEnds)
{
    auto timing = ClipBrowserTabModel::timingSliders();
    auto sizes = ClipBrowserTabModel::sizeSliders();
    SliderCase const cases[] = {
        { GeneralTabModel::textSizeSlider, "TextMagnification", 0.3, 2.0 },
        { GeneralTabModel::delaySlider, "DelayTime", 0.1, 5.0 },
        { ClipPalettesTabModel::sizeSlider, "TriggerScaling", 1, 3 },
        { ClipPalettesTabModel::opacitySlider, "TriggerAlpha", 0, 1 },
        { timing[0], "FadeInDelay", 0.1, 3.0 },
        { timing[1], "FadeInDuration", 0.1, 3.0 },
        { timing[2], "AlphaValue", 0, 1 },
        { sizes[0], "ClipSize", 80, 150 },
        { sizes[1], "ClipMagnification", 100, 185 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        // The scale is built from the binding's own bounds, while the checks use the case's. A
        // wrong bound in the binding shows up as a wrong value at step 0 or at the last step.
        SliderScale scale { c.binding.minimum, c.binding.maximum };
        EXPECT_DOUBLE_EQ(scale.value(0), c.minimum);
        EXPECT_DOUBLE_EQ(scale.value(SliderScale::steps), c.maximum);
        // Stored values can lie outside the slider's range, and the knob then rests at the nearer
        // end. The huge value is still finite, about 1.85e302 for the largest maximum, yet far
        // beyond any integer, so it has to be limited before conversion to a step. NaN compares
        // false with both bounds and so needs its own outcome, the left end.
        EXPECT_EQ(scale.position(c.minimum - 100), 0);
        EXPECT_EQ(scale.position(c.maximum * 1e300), SliderScale::steps);
        EXPECT_EQ(scale.position(std::numeric_limits<double>::quiet_NaN()), 0);
        EXPECT_EQ(scale.position(std::numeric_limits<double>::infinity()), SliderScale::steps);
        // The middle step must store the middle of the range, for example 115 for 80 to 150, or
        // 2.55 for 0.1 to 5. This needs a linear scale and an even number of steps, as an odd one
        // would be cut by the integer division.
        prefs.*c.binding.setting = scale.value(SliderScale::steps / 2);
        EXPECT_DOUBLE_EQ(settings.stored(c.key).toDouble(), (c.minimum + c.maximum) / 2);
    }
}

TEST_F(PreferencesTabs, TriggerSizeAndOpacityReadAsPlainNumbers)
{
    EXPECT_EQ(ClipPalettesTabModel::sizeSlider.valueText(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(ClipPalettesTabModel::opacitySlider.valueText(0.8), QStringLiteral("0.8"));
    // Sizes are shown as whole points with a unit, so 120.4 reads "120 pt", unlike the two bare
    // numbers above.
    for (auto const& size : ClipBrowserTabModel::sizeSliders())
        EXPECT_EQ(size.valueText(120.4), QStringLiteral("120 pt"));
}

// The knob stands where the clip bar's magnified side is: a stored factor (10 or less)
// gives max(180, base × factor) points, a stored size above 10 is that size.
TEST_F(PreferencesTabs, MagnificationKnobStandsAtTheSideTheBarUsesAndWritesNothingUntilMoved)
{
    struct Case {
        double clipSize, clipMagnification;
        double side;
    };
    // The first four are factors: 80 × 1.5 = 120 and 80 × 0.5 = 40 are both raised to 180, 120 ×
    // 1.5 is exactly 180, and 150 × 1.5 = 225 passes it. The last two are above 10 and are taken
    // as they are, whatever the base size.
    Case const cases[] = {
        { 80, 1.5, 180 },
        { 120, 1.5, 180 },
        { 150, 1.5, 225 },
        { 80, 0.5, 180 },
        { 80, 140, 140 },
        { 130, 100, 100 },
    };
    auto const& magnification = ClipBrowserTabModel::sizeSliders()[1];
    // Stops the test here if there is no function to call, since the loop below calls it for each
    // case.
    ASSERT_TRUE(magnification.shownValue);
    SliderScale scale { magnification.minimum, magnification.maximum };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clipSize << " " << c.clipMagnification);
        prefs.clipSize = c.clipSize;
        prefs.clipMagnification = c.clipMagnification;
        // Counting starts after the two assignments above, so only writes made by building or
        // showing the tab, or by asking for the shown value, would be seen.
        settings.startCounting();
        ClipBrowserTabModel tab(prefs);
        tab.tabShown();
        EXPECT_DOUBLE_EQ(magnification.shownValue(prefs), c.side);
        EXPECT_EQ(magnification.valueText(magnification.shownValue(prefs)), QString::number(c.side) + QStringLiteral(" pt"));
        // A side of 225 lies beyond the slider's maximum of 185, so the knob stands at the right
        // end while the text still reads "225 pt".
        EXPECT_EQ(scale.position(magnification.shownValue(prefs)), scale.position(std::min(c.side, 185.0)));
        EXPECT_EQ(settings.defaults.writes, 0);
        EXPECT_EQ(prefs.clipMagnification(), c.clipMagnification);
    }
    // The slider's lowest value, 100, is above the limit of 10 that separates factors from sizes,
    // so a value set with the knob is read back as points and never as a factor.
    prefs.clipMagnification = scale.value(0);
    EXPECT_EQ(settings.stored("ClipMagnification").toDouble(), 100) << "the left end stores 100 points";
}

struct NumberCase {
    char const* typed;
    std::int64_t expected;
};

TEST_F(PreferencesTabs, HistoryLimitCommitsClampedWholeNumbers)
{
    GeneralTabModel tab(prefs, alerts);
    // The order matters: the entries after " 37 " are refused, and a refused entry leaves the last
    // good value, 37. Whole numbers are brought into 2 to 1000, so 5000 becomes 1000, and grouping
    // commas and outer spaces are accepted. "3.5" is refused and not cut to 3. The very long
    // number does not fit in 64 bits, so it counts as unreadable and is not lowered to 1000.
    NumberCase const cases[] = {
        { "1", 2 }, { "0", 2 }, { "-7", 2 }, { "5000", 1000 }, { "1,000", 1000 }, { " 37 ", 37 },
        { "abc", 37 }, { "", 37 }, { "3.5", 37 }, { "99999999999999999999999", 37 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.typed);
        tab.commitHistoryLimit(QString::fromLatin1(c.typed));
        EXPECT_EQ(prefs.maxHistoryClips(), c.expected);
        EXPECT_EQ(settings.stored("MaxHistoryClips").toLongLong(), c.expected);
    }
    // Stepping obeys the same limits as typing: 2 − 1 stays 2 and 1000 + 1 stays 1000, while 1000
    // − 1 gives 999.
    tab.commitHistoryLimit(QStringLiteral("2"));
    tab.stepHistoryLimit(-1);
    EXPECT_EQ(prefs.maxHistoryClips(), 2);
    tab.commitHistoryLimit(QStringLiteral("1000"));
    EXPECT_EQ(tab.historyLimitText(), QStringLiteral("1,000"));
    tab.stepHistoryLimit(1);
    EXPECT_EQ(prefs.maxHistoryClips(), 1000);
    tab.stepHistoryLimit(-1);
    EXPECT_EQ(settings.stored("MaxHistoryClips").toLongLong(), 999);
}

TEST_F(PreferencesTabs, FontSizeCommitsWithinNineToTwentyFour)
{
    ClipPalettesTabModel tab(prefs);
    // Typed sizes are brought into 9 to 24. "x" comes last because it must leave the 15 committed
    // just before it.
    NumberCase const cases[] = { { "30", 24 }, { "5", 9 }, { "15", 15 }, { "x", 15 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.typed);
        tab.commitFontSize(QString::fromLatin1(c.typed));
        EXPECT_EQ(prefs.paletteFontSize(), c.expected);
        EXPECT_EQ(settings.stored("PaletteFontSize").toLongLong(), c.expected);
        EXPECT_EQ(tab.fontSizeText(), QString::number(c.expected));
    }
}

TEST_F(PreferencesTabs, TextSizePercentIsCutNotRounded)
{
    // 1.15 has no exact binary form, and 1.15 × 100 comes out just under 115, so cutting gives
    // 114. In the same way 0.999 gives 99. NaN has to be caught before the conversion, because
    // turning it into an int is undefined in C++; it shows as 0.
    std::pair<double, int> const cases[] = { { 1.0, 100 }, { 0.3, 30 }, { 0.999, 99 }, { 1.15, 114 }, { 2.0, 200 },
        { std::nan(""), 0 } };
    for (auto [magnification, percent] : cases)
        EXPECT_EQ(GeneralTabModel::textSizePercent(magnification), percent) << magnification;
}

TEST_F(PreferencesTabs, SeparatorIsStoredAsTypedAndEmptyStaysEmpty)
{
    GeneralTabModel tab(prefs, alerts);
    EXPECT_EQ(tab.separator(), QStringLiteral("--- ^d ----"));
    // The outer spaces of the first text must survive, so nothing may be trimmed. The second is
    // empty and has to stay so, in the store and in the field, without falling back to the default
    // checked above.
    for (auto typed : { QStringLiteral(" ^t -- "), QString() }) {
        tab.setSeparator(typed);
        EXPECT_EQ(settings.stored("SeparatorString").toString(), typed);
        EXPECT_EQ(tab.separator(), typed);
    }
}

TEST_F(PreferencesTabs, ShortenerPickerListsBothServicesAndSelectsTheStoredOne)
{
    GeneralTabModel tab(prefs, alerts);
    auto options = GeneralTabModel::shortenerOptions();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].hostName, QStringLiteral("tinyurl.com"));
    EXPECT_EQ(options[1].hostName, QStringLiteral("is.gd"));
    // The host name serves both as the stored value and as a key of the string catalog, so a
    // service whose host is not in the catalog fails here.
    for (auto const& option : options)
        EXPECT_TRUE(StringCatalog::shared().contains(option.hostName)) << option.hostName.toStdString();
    EXPECT_EQ(options[0].label, QStringLiteral("TinyURL"));
    settings.startCounting();
    // Nothing has been chosen yet, so the picker falls back to the default at index 1, and asking
    // for it must not store it.
    EXPECT_EQ(tab.selectedShortenerOption(), 1) << "the default service";
    EXPECT_EQ(settings.defaults.writes, 0);
    tab.chooseShortenerOption(0);
    EXPECT_EQ(settings.stored("URLShortenerService").toString(), QStringLiteral("tinyurl.com"));
    EXPECT_EQ(tab.selectedShortenerOption(), 0);
    // Returning to the default service writes its host name out in full; the key may not keep the
    // earlier choice.
    tab.chooseShortenerOption(1);
    EXPECT_EQ(settings.stored("URLShortenerService").toString(), QStringLiteral("is.gd")) << "back to the default";
    // A stored host that is in neither option selects nothing, shown by -1, so the picker does not
    // claim a service that is not in use.
    prefs.urlShortenerService = QStringLiteral("bit.ly");
    EXPECT_EQ(tab.selectedShortenerOption(), -1);
}

TEST_F(PreferencesTabs, SwitchingSavingOffAsksFirstAndCancelKeepsItOn)
{
    GeneralTabModel tab(prefs, alerts);
    // The number is the index of the button to press. In this alert 0 is Cancel and 1 confirms,
    // the other way round from the reset alert tested further down.
    alerts.answerNext(0);
    tab.setSaveClipsOnQuit(false);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].messageText, localizedString(QStringLiteral("prefs.general.saveOffTitle")));
    EXPECT_EQ(alerts.shown()[0].buttons.value(0), localizedString(QStringLiteral("common.cancel"))) << "the default button keeps saving on";
    EXPECT_TRUE(prefs.saveClipsOnQuit());
    // No answer is scripted for this call, so the alert ends without a button. Only an explicit
    // press of button 1 may switch saving off.
    tab.setSaveClipsOnQuit(false);
    EXPECT_TRUE(prefs.saveClipsOnQuit()) << "an alert ended without a click keeps saving on";
    alerts.answerNext(1);
    tab.setSaveClipsOnQuit(false);
    EXPECT_FALSE(prefs.saveClipsOnQuit());
    EXPECT_EQ(settings.stored("SaveClips"), QVariant(false));
    tab.setSaveClipsOnQuit(true);
    EXPECT_TRUE(prefs.saveClipsOnQuit());
    EXPECT_EQ(alerts.shown().size(), 3u) << "switching on asks nothing";
}

TEST_F(PreferencesTabs, RadioGroupsStoreTheirOptions)
{
    ClipPalettesTabModel palettes(prefs);
    // This pair of radio buttons is stored as a boolean: option 1 is true and option 0 is false.
    palettes.chooseDrawerOption(1);
    EXPECT_EQ(settings.stored("OpenInPreview"), QVariant(true));
    EXPECT_EQ(palettes.drawerOption(), 1);
    palettes.chooseDrawerOption(0);
    EXPECT_EQ(settings.stored("OpenInPreview"), QVariant(false));

    struct { RadioBinding binding; char const* key; } const radios[] = {
        { ClipPalettesTabModel::doubleClickRadio, "editorOnDoubleClick" },
        { ClipPalettesTabModel::iconStyleRadio, "FloatingIconStyle" },
        { ClipBrowserTabModel::openModeRadio, "ClipBrowserOpenMode" },
    };
    for (auto const& radio : radios) {
        SCOPED_TRACE(radio.key);
        // For these groups the option index itself is the stored number, so a group of three
        // writes 2, 1 and 0. Reordering the options would change the meaning of values already
        // stored.
        for (int option = radio.binding.optionCount - 1; option >= 0; --option) {
            prefs.*radio.binding.setting = option;
            EXPECT_EQ(settings.stored(radio.key).toLongLong(), option);
        }
    }
}

TEST_F(PreferencesTabs, BackgroundWellExistsOnlyForTheCircleIcon)
{
    ClipPalettesTabModel tab(prefs);
    // With nothing set, the icon style is one that has no well; style 0 is the one that brings it
    // up, and style 2 hides it again.
    EXPECT_FALSE(tab.showsBackgroundWell());
    prefs.floatingIconStyle = 0;
    EXPECT_TRUE(tab.showsBackgroundWell());
    prefs.floatingIconStyle = 2;
    EXPECT_FALSE(tab.showsBackgroundWell());
}

TEST_F(PreferencesTabs, BuildingAndShowingTabsWritesNothing)
{
    // Counting begins before the models are built, so writes from their constructors would be
    // noticed as well. The tab is shown twice because a repeated showing must be as free of writes
    // as the first.
    settings.startCounting();
    GeneralTabModel general(prefs, alerts);
    ClipPalettesTabModel palettes(prefs);
    ClipBrowserTabModel browser(prefs);
    browser.tabShown();
    browser.tabShown();
    (void)general.historyLimitText();
    (void)general.separator();
    EXPECT_EQ(settings.defaults.writes, 0);
}

TEST_F(PreferencesTabs, WellsStoreOpaqueColoursAndAnnounce)
{
    ClipPalettesTabModel palettes(prefs);
    ClipBrowserTabModel browser(prefs);
    int announced = 0;
    auto sub = prefs.objectWillChange.sink([&] { ++announced; });
    // The picked colour is half transparent, but the colour read back has an alpha of 1. QColor
    // keeps its parts as 16-bit integers, so 0.5 returns as about 0.500008, which is why the
    // comparison has a tolerance.
    palettes.pickColor(ClipPalettesTabModel::Well::historyLetter, QColor::fromRgbF(1, 0.5, 0, 0.5));
    EXPECT_DOUBLE_EQ(settings.stored("FocusColorHistoryR").toDouble(), 1.0);
    EXPECT_NEAR(settings.stored("FocusColorHistoryG").toDouble(), 0.5, 1e-4);
    EXPECT_EQ(prefs.historyFocusColor().alphaF(), 1.0f);
    // Qt's gray is not neutral: its blue part is 164 while red and green are 160, so this check
    // would also notice parts stored under each other's keys.
    browser.pickColor(ClipBrowserTabModel::Well::focus, QColor(Qt::gray));
    EXPECT_NEAR(settings.stored("FocusColorB").toDouble(), 164 / 255.0, 1e-4);
    // Two picks give two announcements, although each one stores several colour parts.
    EXPECT_EQ(announced, 2);
    // A default-constructed QColor is invalid, and picking it is ignored without an announcement.
    palettes.pickColor(ClipPalettesTabModel::Well::background, QColor());
    EXPECT_EQ(announced, 2);
}

TEST_F(PreferencesTabs, ClipBrowserWellsFollowColourKeysRemovedElsewhere)
{
    ClipBrowserTabModel browser(prefs);
    browser.tabShown();
    browser.pickColor(ClipBrowserTabModel::Well::background, QColor(Qt::red));
    // The three keys are removed directly from the store, behind the back of both `prefs` and the
    // tab, as another writer might do.
    settings.defaults.removeObject(QStringLiteral("ClipBarColorR"));
    settings.defaults.removeObject(QStringLiteral("ClipBarColorG"));
    settings.defaults.removeObject(QStringLiteral("ClipBarColorB"));
    // Showing the tab again must replace the red picked earlier with the default of 0.2 for each
    // part. The store has to hold that default as well, not just the well.
    browser.tabShown();
    EXPECT_EQ(browser.color(ClipBrowserTabModel::Well::background), QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    EXPECT_NEAR(settings.stored("ClipBarColorG").toDouble(), 0.2, 1e-4);
}

// The members above `tab` must stay above it, since its initialiser uses them. `prefs` and
// `alerts` come from the base class and so exist earlier still. Both paths lie in a temporary
// folder that is deleted with the fixture, and neither exists at the start.
struct SystemTab : PreferencesTabs {
    InMemoryWorkspace workspace;
    QTemporaryDir folder;
    int permissionShown = 0;
    SystemTabModel tab { prefs,
        { alerts, workspace, folder.filePath(QStringLiteral("data/ClipSets")), folder.filePath(QStringLiteral("c/o.conf")),
            [this] { ++permissionShown; } } };
};

TEST_F(SystemTab, LoginItemFailurePutsTheSwitchBackAndSaysWhy)
{
    settings.loginItem.failure = QStringLiteral("autostart folder is read-only");
    tab.setLaunchAtLogin(true);
    EXPECT_FALSE(prefs.launchAtLogin());
    EXPECT_EQ(settings.stored("LaunchAtLogin"), QVariant(false));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].informativeText, QStringLiteral("autostart folder is read-only"));

    // Once the login item accepts the change, the same call succeeds and the number of alerts
    // stays at one.
    settings.loginItem.failure.reset();
    tab.setLaunchAtLogin(true);
    EXPECT_TRUE(prefs.launchAtLogin());
    EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST_F(SystemTab, ResetAsksAndCancelChangesNothing)
{
    prefs.maxHistoryClips = 7;
    // In this alert button 1 is Cancel. The answer covers only the first reset; the second finds
    // none.
    alerts.answerNext(1);
    settings.startCounting();
    tab.resetToDefaults();
    // Ended without a click (Escape, or its loop ended from outside): as Cancel.
    tab.resetToDefaults();
    EXPECT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(settings.defaults.writes, 0);
    EXPECT_EQ(prefs.maxHistoryClips(), 7);
}

TEST_F(SystemTab, ResetPublishesEveryDefaultToEverySubscriber)
{
    prefs.maxHistoryClips = 7;
    prefs.clipBrowserOpenMode = 2;
    prefs.setFocusColor(QColor(Qt::red));
    // These two values go straight to the store and not through a property, so the reset has to
    // clear the stored keys too and not just the properties it publishes.
    settings.defaults.setObject(QStringList { QStringLiteral("org.keepassxc.KeePassXC") }, QStringLiteral("ExcludedApps"));
    settings.defaults.setObject(QString(), QStringLiteral("SeparatorString"));
    ClipPalettesTabModel palettes(prefs);
    palettes.pickColor(ClipPalettesTabModel::Well::archiveLetter, QColor(Qt::green));

    // The subscriptions start after the values were changed, so the lists collect only what the
    // reset sends. The exact comparisons below require one value from each property: no 7 or 2
    // from before, and no repeats.
    std::vector<std::int64_t> limits, modes;
    int resets = 0;
    auto a = prefs.maxHistoryClips.sink([&](std::int64_t v) { limits.push_back(v); });
    auto b = prefs.clipBrowserOpenMode.sink([&](std::int64_t v) { modes.push_back(v); });
    // The colours are reloaded from inside the reset signal, so the defaults must already be in
    // place when it fires. If it came too early, the reload would pick up the old green again.
    auto c = prefs.didReset.sink([&] {
        ++resets;
        palettes.reloadColors();
    });
    // Button 0 confirms the reset.
    alerts.answerNext(0);
    tab.resetToDefaults();

    EXPECT_EQ(limits, std::vector<std::int64_t> { 50 });
    EXPECT_EQ(modes, std::vector<std::int64_t> { 1 });
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(prefs.maxHistoryClips(), 50);
    EXPECT_FALSE(settings.defaults.stringArrayForKey(QStringLiteral("ExcludedApps")).has_value());
    // Models built after the reset must start from the defaults as well, here the separator and,
    // below, the focus colour.
    EXPECT_EQ(GeneralTabModel(prefs, alerts).separator(), QStringLiteral("--- ^d ----"));
    EXPECT_EQ(palettes.color(ClipPalettesTabModel::Well::archiveLetter), QColor::fromRgbF(0.1f, 0, 0));
    EXPECT_EQ(ClipBrowserTabModel(prefs).color(ClipBrowserTabModel::Well::focus), QColor::fromRgbF(0.3f, 0.5f, 0.9f));
}

TEST_F(SystemTab, FoldersAreCreatedAndShown)
{
    // The folder and its parent are missing at first, so both have to be created before the folder
    // is opened.
    tab.showArchiveFolder();
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("data/ClipSets"))).isDir());
    ASSERT_EQ(workspace.openedURLs.size(), 1u);
    EXPECT_EQ(workspace.openedURLs[0].toLocalFile(), folder.filePath(QStringLiteral("data/ClipSets")));

    // The settings file does not exist yet and cannot be pointed out, so the folder meant to hold
    // it is opened.
    tab.showSettingsFile();
    ASSERT_EQ(workspace.openedURLs.size(), 2u);
    EXPECT_EQ(workspace.openedURLs[1].toLocalFile(), folder.filePath(QStringLiteral("c")));
    // Once the file exists, the same call reveals it and does not open its folder. The list
    // compared below holds exactly one path, so the earlier calls revealed nothing.
    QDir().mkpath(folder.filePath(QStringLiteral("c")));
    QFile file(folder.filePath(QStringLiteral("c/o.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    tab.showSettingsFile();
    EXPECT_EQ(workspace.revealedPaths, std::vector<QString> { folder.filePath(QStringLiteral("c/o.conf")) });

    // The tab passes this request on to the callback it was given when built.
    tab.presentPermissionGuidance();
    EXPECT_EQ(permissionShown, 1);
}

TEST_F(SystemTab, UpdatesComeFromTheDistributionAndCheckingNowSaysSo)
{
    settings.startCounting();
    // Checking by hand only shows a message and leaves the store untouched.
    tab.checkForUpdatesNow();
    EXPECT_EQ(settings.defaults.writes, 0);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].messageText, localizedString(QStringLiteral("prefs.system.updatesTitle")));
}

}
