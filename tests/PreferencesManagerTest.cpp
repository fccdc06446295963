/*
 * Checks how the preferences load, clamp, store and announce their values, using in-memory user
 * defaults and a login item that records its calls. Most tests put values into the defaults first,
 * then build a PreferencesManager, because loading, clamping and the move from older keys all
 * happen while it is being built. Later assignments are followed through subscribers, the stored
 * values and the console. Expected keys and values come from tables that do not draw on the
 * manager itself.
 */
#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "support/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Takes the place of the real login item, so that no test changes what starts at login on the
// machine it runs on.
class RecordingLoginItem final : public LoginItem {
public:
    std::vector<bool> calls; // true = register
    // When set, both calls return it as their error text. The call is still recorded, so a failed
    // attempt shows up as well.
    std::optional<QString> failure;

    std::optional<QString> registerItem() override
    {
        calls.push_back(true);
        return failure;
    }
    std::optional<QString> unregisterItem() override
    {
        calls.push_back(false);
        return failure;
    }
};

// A fresh set of everything the manager depends on. Tests that need a clean start make a new one
// for each case, since building a manager already writes to the defaults.
struct Platform {
    InMemoryUserDefaults defaults;
    // An empty information dictionary carries no build flags, so it counts as an ordinary build.
    MainBundle bundle { QVariantMap {} };
    RecordingLoginItem loginItem;

    // The manager goes on using these members after it is built, as when an assignment is stored,
    // so the Platform has to outlive it. Values meant to be loaded must be in the defaults before
    // this call.
    PreferencesManager start() { return PreferencesManager(defaults, bundle, loginItem); }
};

// Makes a 64-bit integer variant. A plain literal such as 50 would give an int variant, and the
// comparison of stored types would fail.
QVariant integer(qlonglong v) { return QVariant::fromValue(v); }

struct SettingCase {
    char const* key;
    QVariant expected;
    // Reads the property as a variant, so that Booleans, numbers and strings fit in one table.
    std::function<QVariant(PreferencesManager const&)> property;
};

// Keys, types and defaults written out independently of the implementation.
std::vector<SettingCase> const allSettings = {
    { "MaxHistoryClips", integer(50), [](auto& p) { return integer(p.maxHistoryClips()); } },
    { "SaveClips", true, [](auto& p) { return QVariant(p.saveClipsOnQuit()); } },
    { "NoDoubleClips", true, [](auto& p) { return QVariant(p.noDoubleClips()); } },
    { "isLastClipOnTop", true, [](auto& p) { return QVariant(p.lastClipOnTop()); } },
    { "AlwaysPasteRaw", false, [](auto& p) { return QVariant(p.alwaysPasteRaw()); } },
    { "PasteRawOnKey", false, [](auto& p) { return QVariant(p.pasteRawOnKey()); } },
    { "PlayKeyboardSound", true, [](auto& p) { return QVariant(p.playKeyboardSound()); } },
    { "LaunchAtLogin", false, [](auto& p) { return QVariant(p.launchAtLogin()); } },
    { "pIconInDock", true, [](auto& p) { return QVariant(p.showIconInDock()); } },
    { "ShowClipBar", true, [](auto& p) { return QVariant(p.showClipBar()); } },
    { "AlphaValue", 1.0, [](auto& p) { return QVariant(p.clipBarAlpha()); } },
    { "ClipSize", 80.0, [](auto& p) { return QVariant(p.clipSize()); } },
    { "ClipMagnification", 1.5, [](auto& p) { return QVariant(p.clipMagnification()); } },
    { "TextMagnification", 1.0, [](auto& p) { return QVariant(p.textMagnification()); } },
    { "DelayTime", 0.5, [](auto& p) { return QVariant(p.delayTime()); } },
    { "TriggerScaling", 1.0, [](auto& p) { return QVariant(p.triggerScaling()); } },
    { "TriggerAlpha", 0.8, [](auto& p) { return QVariant(p.triggerAlpha()); } },
    { "FloatingIconStyle", integer(1), [](auto& p) { return integer(p.floatingIconStyle()); } },
    { "HasTriggerHistoryPalette", true, [](auto& p) { return QVariant(p.hasTriggerHistoryPalette()); } },
    { "HasTriggerArchivePalette", true, [](auto& p) { return QVariant(p.hasTriggerArchivePalette()); } },
    { "ClipRevolver", false, [](auto& p) { return QVariant(p.clipRevolver()); } },
    { "ClipAppend", false, [](auto& p) { return QVariant(p.clipAppend()); } },
    { "ClipPaletteOnHotKey", true, [](auto& p) { return QVariant(p.clipPaletteOnHotKey()); } },
    { "BrowserOpenOnMouse", false, [](auto& p) { return QVariant(p.browserOpenOnMouse()); } },
    { "OpenInPreview", false, [](auto& p) { return QVariant(p.openInPreview()); } },
    { "LastClipSet", QStringLiteral("Clip Archive"), [](auto& p) { return QVariant(p.lastClipSet()); } },
    { "ReduceDataTypes", false, [](auto& p) { return QVariant(p.reduceDataTypes()); } },
    { "StoreDragAndDrop", false, [](auto& p) { return QVariant(p.storeDragAndDrop()); } },
    { "ClickClipEnabled", false, [](auto& p) { return QVariant(p.clickClipEnabled()); } },
    { "OpenOnShiftMouse", true, [](auto& p) { return QVariant(p.openOnShiftMouse()); } },
    { "MouseClickToClose", false, [](auto& p) { return QVariant(p.mouseClickToClose()); } },
    { "MouseClickToOpen", false, [](auto& p) { return QVariant(p.mouseClickToOpen()); } },
    { "AlignMouseToFirstClip", false, [](auto& p) { return QVariant(p.alignMouseToFirstClip()); } },
    { "GenieAnimation", true, [](auto& p) { return QVariant(p.genieAnimation()); } },
    { "PaletteFontSize", integer(12), [](auto& p) { return integer(p.paletteFontSize()); } },
    { "editorOnDoubleClick", integer(0), [](auto& p) { return integer(p.editorOnDoubleClick()); } },
    { "URLShortenerService", QStringLiteral("is.gd"), [](auto& p) { return QVariant(p.urlShortenerService()); } },
    { "FlipAnimation", true, [](auto& p) { return QVariant(p.flipAnimation()); } },
    { "ClipBrowserOpenMode", integer(1), [](auto& p) { return integer(p.clipBrowserOpenMode()); } },
    { "FadeInDuration", 1.0, [](auto& p) { return QVariant(p.fadeInDuration()); } },
    { "FadeInDelay", 0.5, [](auto& p) { return QVariant(p.fadeInDelay()); } },
    { "AnimatedBrowserPosition", integer(1), [](auto& p) { return integer(p.animatedBrowserPosition()); } },
};

// The components are the defaults expected under the three keys of one colour, and the setter lets
// a test run through every colour in a loop.
struct ColorKeys {
    char const* prefix;
    double red, green, blue;
    void (PreferencesManager::*setter)(QColor const&);
};

// Keys are case-sensitive, and focusColorArchive begins with a small letter, unlike the other
// four.
std::vector<ColorKeys> const colorKeys = {
    { "FocusColor", 0.3, 0.5, 0.9, &PreferencesManager::setFocusColor },
    { "ClipBarColor", 0.2, 0.2, 0.2, &PreferencesManager::setClipBarColor },
    { "FocusColorHistory", 0.0, 0.0, 0.1, &PreferencesManager::setHistoryFocusColor },
    { "focusColorArchive", 0.1, 0.0, 0.0, &PreferencesManager::setArchiveFocusColor },
    { "BackgroundColor", 0.1, 0.1, 0.1, &PreferencesManager::setBackgroundColor },
};

// For example, "FocusColor" and 'R' give the key "FocusColorR".
QString component(char const* prefix, char c) { return QString::fromLatin1(prefix) + QLatin1Char(c); }

}

// Lets failed checks print readable text. The test library finds this function through the
// namespace of QString, which is the global one, so it has to stay outside the unnamed namespace.
static void PrintTo(QString const& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

TEST(PreferencesFirstStart, EveryPropertyHoldsItsDefaultAndEveryKeyIsStoredWithItsType)
{
    Platform platform;
    auto prefs = platform.start();

    auto const& stored = platform.defaults.stored();
    // Equal sizes together with the check of each key below show that nothing beyond this table is
    // stored.
    EXPECT_EQ(stored.size(), qsizetype(allSettings.size()));
    for (auto const& setting : allSettings) {
        SCOPED_TRACE(setting.key);
        EXPECT_EQ(setting.property(prefs), setting.expected);
        ASSERT_TRUE(stored.contains(setting.key));
        EXPECT_EQ(stored.value(setting.key), setting.expected);
        // The type needs a check of its own, because variants holding numbers of different types
        // can compare as equal. An integer stored as a double would pass the line above.
        EXPECT_EQ(stored.value(setting.key).typeId(), setting.expected.typeId());
        EXPECT_EQ(platform.defaults.registeredDefaults().value(setting.key), setting.expected);
    }
    // The login item follows the stored value at every start.
    EXPECT_EQ(platform.loginItem.calls, std::vector<bool> { false });
}

TEST(PreferencesFirstStart, ColourAndSeparatorKeysAreRegisteredOnly)
{
    Platform platform;
    auto prefs = platform.start();

    auto const& registered = platform.defaults.registeredDefaults();
    // The 42 settings in the table, 5 colours with 3 components each and the separator make 42 +
    // 15 + 1 = 58.
    EXPECT_EQ(registered.size(), 58);
    for (auto const& color : colorKeys) {
        SCOPED_TRACE(color.prefix);
        EXPECT_EQ(registered.value(component(color.prefix, 'R')), color.red);
        EXPECT_EQ(registered.value(component(color.prefix, 'G')), color.green);
        EXPECT_EQ(registered.value(component(color.prefix, 'B')), color.blue);
        // A registered default can be read like a stored value but is not one. First start stores
        // the ordinary settings and leaves the colours as registered defaults.
        EXPECT_FALSE(platform.defaults.hasStoredValue(component(color.prefix, 'R')));
    }
    EXPECT_EQ(platform.defaults.stringForKey(QStringLiteral("SeparatorString")), QStringLiteral("--- ^d ----"));
    EXPECT_FALSE(platform.defaults.hasStoredValue(QStringLiteral("SeparatorString")));
    EXPECT_EQ(prefs.historyFocusColor(), QColor::fromRgbF(0.0f, 0.0f, 0.1f));
    EXPECT_EQ(prefs.archiveFocusColor(), QColor::fromRgbF(0.1f, 0.0f, 0.0f));
    EXPECT_EQ(prefs.backgroundColor(), QColor::fromRgbF(0.1f, 0.1f, 0.1f));
}

TEST(PreferencesFirstStart, StoredValuesLoadAndRegisteredDefaultsDoNotHideThem)
{
    Platform platform;
    // The setters of the defaults take the value first and the key second. With two strings,
    // swapping them by mistake would still compile.
    platform.defaults.setObject(QStringLiteral("Work"), QStringLiteral("LastClipSet"));
    // A service name nobody knows is loaded as it stands, not replaced by the default. The
    // magnification of 140, far from its default of 1.5, is not clamped either.
    platform.defaults.setObject(QStringLiteral("no-such-service.example"), QStringLiteral("URLShortenerService"));
    platform.defaults.setBool(false, QStringLiteral("SaveClips"));
    platform.defaults.setDouble(140.0, QStringLiteral("ClipMagnification"));
    platform.defaults.setInteger(7, QStringLiteral("editorOnDoubleClick"));
    auto prefs = platform.start();

    EXPECT_EQ(prefs.lastClipSet(), u"Work");
    EXPECT_EQ(prefs.urlShortenerService(), u"no-such-service.example");
    EXPECT_FALSE(prefs.saveClipsOnQuit());
    EXPECT_EQ(prefs.clipMagnification(), 140.0);
    // The stored 7 is neither 0 nor 1 and still counts as pasting, as any value other than 0 does
    // in the readings test at the end.
    EXPECT_TRUE(prefs.doubleClickPastes());
}

TEST(PreferencesAssignment, WritesTheKeyAfterSubscribersWereTold)
{
    Platform platform;
    auto prefs = platform.start();
    std::vector<QString> log;
    auto will = prefs.objectWillChange.sink([&] { log.push_back(QStringLiteral("will")); });
    auto told = prefs.lastClipSet.sink([&](QString const& v) {
        // Reads the stored value while the subscriber is being told. It still finds the old one,
        // because the key is written after the announcement. The default is registered, so there
        // is a string to read even before the first assignment.
        log.push_back(QStringLiteral("told %1, stored %2").arg(v, *platform.defaults.stringForKey(QStringLiteral("LastClipSet"))));
    });

    prefs.lastClipSet = QStringLiteral("Notes");
    prefs.setSaveClipsOnQuit(false);
    prefs.setOpenInPreview(true);

    // Each assignment gives one "will". Just the first adds a "told", since only lastClipSet has a
    // subscriber of its own. The log starts with the assignment, so subscribing does not replay
    // the current value.
    EXPECT_EQ(log, (std::vector<QString> { "will", "told Notes, stored Clip Archive", "will", "will" }));
    EXPECT_EQ(platform.defaults.stored().value("LastClipSet"), QStringLiteral("Notes"));
    EXPECT_EQ(platform.defaults.stored().value("SaveClips"), false);
    EXPECT_EQ(platform.defaults.stored().value("OpenInPreview"), true);
}

TEST(PreferencesClamps, SubscribersAreToldTheAssignedThenTheClampedValue)
{
    struct Case {
        // A pointer to the property lets one loop subscribe to, assign and read whichever setting
        // a case names.
        Published<std::int64_t> PreferencesManager::*property;
        char const* key;
        std::int64_t assigned;
        std::vector<std::int64_t> told;
    };
    // The limits are 2 to 1000 clips and 9 to 24 points, and the limits themselves are allowed. A
    // value outside is announced twice: 5000 is told as 5000 and then as 1000. A subscriber must
    // therefore be ready for a value out of range that is corrected right away.
    std::vector<Case> const cases = {
        { &PreferencesManager::maxHistoryClips, "MaxHistoryClips", 1, { 1, 2 } },
        { &PreferencesManager::maxHistoryClips, "MaxHistoryClips", 5000, { 5000, 1000 } },
        { &PreferencesManager::maxHistoryClips, "MaxHistoryClips", 2, { 2 } },
        { &PreferencesManager::maxHistoryClips, "MaxHistoryClips", 1000, { 1000 } },
        { &PreferencesManager::maxHistoryClips, "MaxHistoryClips", -7, { -7, 2 } },
        { &PreferencesManager::paletteFontSize, "PaletteFontSize", 30, { 30, 24 } },
        { &PreferencesManager::paletteFontSize, "PaletteFontSize", 3, { 3, 9 } },
        { &PreferencesManager::paletteFontSize, "PaletteFontSize", 9, { 9 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.assigned);
        Platform platform;
        auto prefs = platform.start();
        std::vector<std::int64_t> told;
        auto sub = (prefs.*c.property).sink([&](std::int64_t v) { told.push_back(v); });

        prefs.*c.property = c.assigned;

        EXPECT_EQ(told, c.told);
        // What was told last, what the property holds and what is stored must agree. The value out
        // of range does not stay in the defaults.
        EXPECT_EQ((prefs.*c.property)(), c.told.back());
        EXPECT_EQ(platform.defaults.stored().value(c.key), integer(c.told.back()));
    }
}

// A clamp at load is said on the console: the key, the value stored and the value used.
TEST(PreferencesClamps, StoredValuesOutOfRangeLoadClampedAndSaySo)
{
    struct Case {
        char const* key;
        qlonglong stored;
        qlonglong loaded;
    };
    // The same limits as on assignment. The two cases within range, 300 and 12, show that a good
    // value stays as it is and prints nothing.
    std::vector<Case> const cases = {
        { "MaxHistoryClips", 0, 2 },
        { "MaxHistoryClips", -5, 2 },
        { "MaxHistoryClips", 100000, 1000 },
        { "MaxHistoryClips", 300, 300 },
        { "PaletteFontSize", 3, 9 },
        { "PaletteFontSize", 30, 24 },
        { "PaletteFontSize", 12, 12 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " stored " << c.stored);
        Platform platform;
        platform.defaults.setInteger(c.stored, c.key);
        // The capture has to begin before the manager is built, as the message is printed while it
        // loads.
        testing::internal::CaptureStdout();
        auto prefs = platform.start();
        auto console = QString::fromStdString(testing::internal::GetCapturedStdout());

        auto value = QString::fromLatin1(c.key) == u"MaxHistoryClips" ? prefs.maxHistoryClips() : prefs.paletteFontSize();
        EXPECT_EQ(value, c.loaded);
        // The clamped value is also written back, so the next start finds one within range.
        EXPECT_EQ(platform.defaults.stored().value(c.key), integer(c.loaded));
        auto lines = console.split(u'\n', Qt::SkipEmptyParts);
        if (c.stored == c.loaded) {
            EXPECT_TRUE(lines.isEmpty()) << console.toStdString();
            continue;
        }
        // Stops the test if there is no line, because the next check reads the first one.
        ASSERT_EQ(lines.size(), 1) << console.toStdString();
        // The stored value stands in quotes and the value used comes after a semicolon. For 0
        // stored clips the line has to contain the key, "0" in quotes and the words "; 2 is used".
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.key)) && lines[0].contains(QStringLiteral("\"%1\"").arg(c.stored))
            && lines[0].contains(QStringLiteral("; %1 is used").arg(c.loaded)))
            << lines[0].toStdString();
    }
}

TEST(PreferencesOlderKeys, MoveToTheCurrentKeysOnlyInOrdinaryBuilds)
{
    struct Case {
        char const* name;
        QVariantMap info;
        QVariantMap stored;
        bool lastClipOnTop;
        bool openInPreview;
    };
    // Both older values are the opposite of the current defaults, true and false. A case that
    // moves them therefore ends with different values from one that ignores them.
    QVariantMap const olderOnly { { "LastClipOnTop", false }, { "pOpenInPreview", true } };
    // The move is left out only if a flag is a real Boolean true. The text "YES" and the number 1
    // do not count, so those cases behave like an ordinary build. Where a current key is already
    // stored, it wins over the older one.
    std::vector<Case> const cases = {
        { "ordinary", {}, olderOnly, false, true },
        { "flags off", { { "BVBetaRelease", false }, { "BVPrivateTesting", false } }, olderOnly, false, true },
        { "beta", { { "BVBetaRelease", true } }, olderOnly, true, false },
        { "private testing", { { "BVPrivateTesting", true } }, olderOnly, true, false },
        { "flag as text is no Boolean", { { "BVBetaRelease", QStringLiteral("YES") } }, olderOnly, false, true },
        { "flag as number is no Boolean", { { "BVPrivateTesting", 1 } }, olderOnly, false, true },
        { "current keys win",
            {},
            { { "LastClipOnTop", false }, { "isLastClipOnTop", true }, { "pOpenInPreview", true }, { "OpenInPreview", false } },
            true,
            false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryUserDefaults defaults;
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            defaults.setObject(it.value(), it.key());
        // Built by hand and not through Platform, whose bundle has no flags.
        MainBundle bundle(c.info);
        RecordingLoginItem loginItem;
        PreferencesManager prefs(defaults, bundle, loginItem);

        EXPECT_EQ(prefs.lastClipOnTop(), c.lastClipOnTop);
        EXPECT_EQ(prefs.openInPreview(), c.openInPreview);
        EXPECT_EQ(defaults.stored().value("isLastClipOnTop"), c.lastClipOnTop);
        EXPECT_EQ(defaults.stored().value("OpenInPreview"), c.openInPreview);
        // The older keys are copied, not moved away: they keep their values whether or not the
        // manager used them.
        EXPECT_EQ(defaults.stored().value("LastClipOnTop"), c.stored.value("LastClipOnTop"));
        EXPECT_EQ(defaults.stored().value("pOpenInPreview"), c.stored.value("pOpenInPreview"));
    }
}

TEST(PreferencesLoginItem, FollowsEveryAssignmentAndKeepsTheValueOnFailure)
{
    Platform platform;
    // The stored true is registered with the system as soon as the manager starts, without any
    // assignment. That is the first entry in calls.
    platform.defaults.setBool(true, QStringLiteral("LaunchAtLogin"));
    auto prefs = platform.start();
    EXPECT_EQ(platform.loginItem.calls, std::vector<bool> { true });

    prefs.launchAtLogin = false;
    // Set only now, so that the first two calls succeed and just the third fails.
    platform.loginItem.failure = QStringLiteral("The autostart folder is read-only.");
    testing::internal::CaptureStdout();
    prefs.launchAtLogin = true;
    auto output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(platform.loginItem.calls, (std::vector<bool> { true, false, true }));
    EXPECT_EQ(output, "Failed to update login item: The autostart folder is read-only.\n");
    // The setting keeps what the user chose although the system refused it. The failure shows on
    // the console alone, and the value is stored as well.
    EXPECT_TRUE(prefs.launchAtLogin());
    EXPECT_EQ(platform.defaults.stored().value("LaunchAtLogin"), true);
}

TEST(PreferencesColors, SettersStoreSrgbComponentsUnderTheirKeysThenAnnounce)
{
    struct Input {
        char const* name;
        QColor color;
        double red, green, blue;
    };
    // Different ways to describe a colour must end as the same three sRGB components. Hue 1/3 at
    // full saturation is pure green, full magenta and yellow make red, and components outside the
    // range are cut: 1.25 becomes 1 and -0.2 becomes 0.
    std::vector<Input> const inputs = {
        { "grey", QColor::fromRgbF(0.6f, 0.6f, 0.6f), 0.6, 0.6, 0.6 },
        { "translucent, alpha ignored", QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.25f), 1.0, 0.0, 0.0 },
        { "HSV model", QColor::fromHsvF(1.0f / 3.0f, 1.0f, 1.0f), 0.0, 1.0, 0.0 },
        { "CMYK model", QColor::fromCmykF(0.0f, 1.0f, 1.0f, 0.0f), 1.0, 0.0, 0.0 },
        { "wider than sRGB", QColor::fromRgbF(1.25f, -0.2f, 0.5f), 1.0, 0.0, 0.5 },
    };
    for (auto const& keys : colorKeys) {
        for (auto const& input : inputs) {
            SCOPED_TRACE(testing::Message() << keys.prefix << " " << input.name);
            Platform platform;
            auto prefs = platform.start();
            std::vector<QString> log;
            // Looks into the defaults from inside the announcement. On a fresh start the blue
            // component is not stored, so finding it proves that the colour was written first.
            // This is the reverse of the ordinary settings, which announce before they write.
            auto will = prefs.objectWillChange.sink([&] {
                auto stored = platform.defaults.hasStoredValue(component(keys.prefix, 'B'));
                log.push_back(stored ? QStringLiteral("will, B stored") : QStringLiteral("will, B not stored"));
            });

            (prefs.*keys.setter)(input.color);

            // One entry means one announcement for the colour as a whole, not one for each
            // component.
            EXPECT_EQ(log, std::vector<QString> { "will, B stored" });
            // The components pass through single precision on the way, where 0.6 is about
            // 0.60000002, so an exact comparison with the double would fail.
            EXPECT_NEAR(platform.defaults.doubleForKey(component(keys.prefix, 'R')), input.red, 1e-4);
            EXPECT_NEAR(platform.defaults.doubleForKey(component(keys.prefix, 'G')), input.green, 1e-4);
            EXPECT_NEAR(platform.defaults.doubleForKey(component(keys.prefix, 'B')), input.blue, 1e-4);
        }
    }
}

TEST(PreferencesColors, GettersGiveBackTheOpaqueColourThatWasSet)
{
    struct Pair {
        void (PreferencesManager::*setter)(QColor const&);
        QColor (PreferencesManager::*getter)() const;
    };
    std::vector<Pair> const pairs = {
        { &PreferencesManager::setHistoryFocusColor, &PreferencesManager::historyFocusColor },
        { &PreferencesManager::setArchiveFocusColor, &PreferencesManager::archiveFocusColor },
        { &PreferencesManager::setBackgroundColor, &PreferencesManager::backgroundColor },
    };
    // Partly transparent on purpose: the opacity of 0.4 must not come back.
    auto const color = QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.4f);
    for (auto const& pair : pairs) {
        Platform platform;
        auto prefs = platform.start();
        (prefs.*pair.setter)(color);
        auto back = (prefs.*pair.getter)();
        // Colours compare as equal only if they use the same colour model, so a result in another
        // model would fail here.
        EXPECT_EQ(back, back.toRgb()) << "an sRGB colour";
        // Compares 8-bit components and takes both colours as opaque, so the dropped opacity does
        // not disturb it. The next line checks that separately.
        EXPECT_EQ(back.rgb(), color.rgb());
        EXPECT_EQ(back.alpha(), 255);
    }
}

TEST(PreferencesColors, AColourWithoutAnSrgbFormStoresAndAnnouncesNothing)
{
    Platform platform;
    auto prefs = platform.start();
    // Taken after the start, which has already stored the ordinary settings. Any difference at the
    // end then comes from the setters.
    auto before = platform.defaults.stored();
    int announcements = 0;
    auto will = prefs.objectWillChange.sink([&] { ++announcements; });

    // A default-constructed colour is invalid and has no components to store. All five setters
    // must leave at once, before writing or announcing.
    for (auto const& keys : colorKeys)
        (prefs.*keys.setter)(QColor());

    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(platform.defaults.stored(), before);
}

TEST(PreferencesReadings, IconStyleAndDoubleClickTakeEveryOtherValueAsTheAlternative)
{
    Platform platform;
    auto prefs = platform.start();
    struct Case {
        std::int64_t value;
        bool clipboardIcon;
        bool pastes;
    };
    // Both settings get the same number but are read in opposite ways. The clipboard icon needs
    // exactly 1, while a double click pastes for anything except 0. So 2 and -1 give no clipboard
    // icon but do paste.
    for (auto const& c : std::vector<Case> { { 0, false, false }, { 1, true, true }, { 2, false, true }, { -1, false, true } }) {
        prefs.floatingIconStyle = c.value;
        prefs.editorOnDoubleClick = c.value;
        EXPECT_EQ(prefs.usesClipboardIconStyle(), c.clipboardIcon) << c.value;
        EXPECT_EQ(prefs.doubleClickPastes(), c.pastes) << c.value;
    }
}
