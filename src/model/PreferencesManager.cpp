/*
 * Keeps the application's settings as published properties backed by a key-value store. Each
 * property has a callback that writes an assigned value to the store, and the settings table pairs
 * every stored key with its property, so that registering defaults and loading run over one list.
 * Construction registers the defaults, moves older keys and then loads, in that order. Colours
 * have no property: they are read from and written to the store directly, three numbers per
 * prefix. resetToDefaults empties the store and runs the same load again.
 */
#include "model/PreferencesManager.h"

#include "platform/Bundle.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/UserDefaults.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "platform/qt/XdgLoginItem.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

namespace {

using BoolSetting = Published<bool> PreferencesManager::*;
using IntegerSetting = Published<std::int64_t> PreferencesManager::*;
using RealSetting = Published<double> PreferencesManager::*;
using StringSetting = Published<QString> PreferencesManager::*;

// The variant's alternative carries the property's type, so std::visit picks the matching read and
// registration at compile time. A new property needs an entry here, or it is neither registered
// nor loaded.
struct Setting {
    char const* key;
    std::variant<BoolSetting, IntegerSetting, RealSetting, StringSetting> member;
};

// Every setting in load order; the defaults are the values the properties start with.
Setting const settings[] = {
    { "MaxHistoryClips", &PreferencesManager::maxHistoryClips },
    { "SaveClips", &PreferencesManager::saveClipsOnQuit },
    { "NoDoubleClips", &PreferencesManager::noDoubleClips },
    { "isLastClipOnTop", &PreferencesManager::lastClipOnTop },
    { "AlwaysPasteRaw", &PreferencesManager::alwaysPasteRaw },
    { "PasteRawOnKey", &PreferencesManager::pasteRawOnKey },
    { "PlayKeyboardSound", &PreferencesManager::playKeyboardSound },
    { "LaunchAtLogin", &PreferencesManager::launchAtLogin },
    { "pIconInDock", &PreferencesManager::showIconInDock },
    { "ShowClipBar", &PreferencesManager::showClipBar },
    { "AlphaValue", &PreferencesManager::clipBarAlpha },
    { "ClipSize", &PreferencesManager::clipSize },
    { "ClipMagnification", &PreferencesManager::clipMagnification },
    { "TextMagnification", &PreferencesManager::textMagnification },
    { "DelayTime", &PreferencesManager::delayTime },
    { "TriggerScaling", &PreferencesManager::triggerScaling },
    { "TriggerAlpha", &PreferencesManager::triggerAlpha },
    { "FloatingIconStyle", &PreferencesManager::floatingIconStyle },
    { "HasTriggerHistoryPalette", &PreferencesManager::hasTriggerHistoryPalette },
    { "HasTriggerArchivePalette", &PreferencesManager::hasTriggerArchivePalette },
    { "ClipRevolver", &PreferencesManager::clipRevolver },
    { "ClipAppend", &PreferencesManager::clipAppend },
    { "ClipPaletteOnHotKey", &PreferencesManager::clipPaletteOnHotKey },
    { "BrowserOpenOnMouse", &PreferencesManager::browserOpenOnMouse },
    { "OpenInPreview", &PreferencesManager::openInPreview },
    { "LastClipSet", &PreferencesManager::lastClipSet },
    { "ReduceDataTypes", &PreferencesManager::reduceDataTypes },
    { "StoreDragAndDrop", &PreferencesManager::storeDragAndDrop },
    { "ClickClipEnabled", &PreferencesManager::clickClipEnabled },
    { "OpenOnShiftMouse", &PreferencesManager::openOnShiftMouse },
    { "MouseClickToClose", &PreferencesManager::mouseClickToClose },
    { "MouseClickToOpen", &PreferencesManager::mouseClickToOpen },
    { "AlignMouseToFirstClip", &PreferencesManager::alignMouseToFirstClip },
    { "GenieAnimation", &PreferencesManager::genieAnimation },
    { "PaletteFontSize", &PreferencesManager::paletteFontSize },
    { "editorOnDoubleClick", &PreferencesManager::editorOnDoubleClick },
    { "URLShortenerService", &PreferencesManager::urlShortenerService },
    { "FlipAnimation", &PreferencesManager::flipAnimation },
    { "ClipBrowserOpenMode", &PreferencesManager::clipBrowserOpenMode },
    { "FadeInDuration", &PreferencesManager::fadeInDuration },
    { "FadeInDelay", &PreferencesManager::fadeInDelay },
    { "AnimatedBrowserPosition", &PreferencesManager::animatedBrowserPosition },
};

// Components run from 0 to 1, and each prefix stands for three stored keys.
struct ColorDefault {
    char const* prefix;
    double red, green, blue;
};

// The prefixes must match those passed to colorForKeys and storeColor exactly, including case:
// "focusColorArchive" starts with a small letter, unlike the others.
ColorDefault const colorDefaults[] = {
    { "FocusColor", 0.3, 0.5, 0.9 },
    { "ClipBarColor", 0.2, 0.2, 0.2 },
    { "FocusColorHistory", 0.0, 0.0, 0.1 },
    { "focusColorArchive", 0.1, 0.0, 0.0 },
    { "BackgroundColor", 0.1, 0.1, 0.1 },
};

QString key(char const* name) { return QString::fromLatin1(name); }
// Appends the component letter: "FocusColor" and 'R' give "FocusColorR".
QString colorKey(char const* prefix, char component) { return key(prefix) + QLatin1Char(component); }

// Both ends of these ranges are allowed values.
constexpr std::int64_t minHistoryClips = 2;
constexpr std::int64_t maxHistoryClipsLimit = 1000;
constexpr std::int64_t minPaletteFontSize = 9;
constexpr std::int64_t maxPaletteFontSize = 24;

// applicationFilePath needs an application object. Before one exists, the Linux link
// /proc/self/exe gives the path of the running program.
QString executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

}

// The second argument of each property is its starting value, which registerDefaults later takes
// as the default. The key in each callback must be the one the settings table holds for that
// property; if they differ, a changed value is stored where the next load does not look.
PreferencesManager::PreferencesManager(UserDefaults& defaults, Bundle const& bundle, LoginItem& loginItem)
    : maxHistoryClips(this, 50, [this](std::int64_t v) { clampAndStoreMaxHistoryClips(v); })
    , saveClipsOnQuit(this, true, [this](bool v) { m_defaults.setBool(v, key("SaveClips")); })
    , noDoubleClips(this, true, [this](bool v) { m_defaults.setBool(v, key("NoDoubleClips")); })
    , lastClipOnTop(this, true, [this](bool v) { m_defaults.setBool(v, key("isLastClipOnTop")); })
    , alwaysPasteRaw(this, false, [this](bool v) { m_defaults.setBool(v, key("AlwaysPasteRaw")); })
    , pasteRawOnKey(this, false, [this](bool v) { m_defaults.setBool(v, key("PasteRawOnKey")); })
    , playKeyboardSound(this, true, [this](bool v) { m_defaults.setBool(v, key("PlayKeyboardSound")); })
    , launchAtLogin(this, false, [this](bool v) {
        // The choice is stored before the login item is touched, so a failed registration does not
        // undo it.
        m_defaults.setBool(v, key("LaunchAtLogin"));
        updateLoginItem(v);
    })
    , showIconInDock(this, true, [this](bool v) { m_defaults.setBool(v, key("pIconInDock")); })
    , showClipBar(this, true, [this](bool v) { m_defaults.setBool(v, key("ShowClipBar")); })
    , clipBarAlpha(this, 1.0, [this](double v) { m_defaults.setDouble(v, key("AlphaValue")); })
    , clipSize(this, 80.0, [this](double v) { m_defaults.setDouble(v, key("ClipSize")); })
    , clipMagnification(this, 1.5, [this](double v) { m_defaults.setDouble(v, key("ClipMagnification")); })
    , textMagnification(this, 1.0, [this](double v) { m_defaults.setDouble(v, key("TextMagnification")); })
    , delayTime(this, 0.5, [this](double v) { m_defaults.setDouble(v, key("DelayTime")); })
    , triggerScaling(this, 1.0, [this](double v) { m_defaults.setDouble(v, key("TriggerScaling")); })
    , triggerAlpha(this, 0.8, [this](double v) { m_defaults.setDouble(v, key("TriggerAlpha")); })
    , floatingIconStyle(this, 1, [this](std::int64_t v) { m_defaults.setInteger(v, key("FloatingIconStyle")); })
    , hasTriggerHistoryPalette(this, true, [this](bool v) { m_defaults.setBool(v, key("HasTriggerHistoryPalette")); })
    , hasTriggerArchivePalette(this, true, [this](bool v) { m_defaults.setBool(v, key("HasTriggerArchivePalette")); })
    , clipRevolver(this, false, [this](bool v) { m_defaults.setBool(v, key("ClipRevolver")); })
    , clipAppend(this, false, [this](bool v) { m_defaults.setBool(v, key("ClipAppend")); })
    , clipPaletteOnHotKey(this, true, [this](bool v) { m_defaults.setBool(v, key("ClipPaletteOnHotKey")); })
    , browserOpenOnMouse(this, false, [this](bool v) { m_defaults.setBool(v, key("BrowserOpenOnMouse")); })
    , openInPreview(this, false, [this](bool v) { m_defaults.setBool(v, key("OpenInPreview")); })
    , lastClipSet(this, QStringLiteral("Clip Archive"), [this](QString const& v) { m_defaults.setObject(v, key("LastClipSet")); })
    , reduceDataTypes(this, false, [this](bool v) { m_defaults.setBool(v, key("ReduceDataTypes")); })
    , storeDragAndDrop(this, false, [this](bool v) { m_defaults.setBool(v, key("StoreDragAndDrop")); })
    , clickClipEnabled(this, false, [this](bool v) { m_defaults.setBool(v, key("ClickClipEnabled")); })
    , openOnShiftMouse(this, true, [this](bool v) { m_defaults.setBool(v, key("OpenOnShiftMouse")); })
    , mouseClickToClose(this, false, [this](bool v) { m_defaults.setBool(v, key("MouseClickToClose")); })
    , mouseClickToOpen(this, false, [this](bool v) { m_defaults.setBool(v, key("MouseClickToOpen")); })
    , alignMouseToFirstClip(this, false, [this](bool v) { m_defaults.setBool(v, key("AlignMouseToFirstClip")); })
    , genieAnimation(this, true, [this](bool v) { m_defaults.setBool(v, key("GenieAnimation")); })
    , paletteFontSize(this, 12, [this](std::int64_t v) { clampAndStorePaletteFontSize(v); })
    , editorOnDoubleClick(this, 0, [this](std::int64_t v) { m_defaults.setInteger(v, key("editorOnDoubleClick")); })
    , urlShortenerService(this, defaultURLShortenerService(), [this](QString const& v) { m_defaults.setObject(v, key("URLShortenerService")); })
    , flipAnimation(this, true, [this](bool v) { m_defaults.setBool(v, key("FlipAnimation")); })
    , clipBrowserOpenMode(this, 1, [this](std::int64_t v) { m_defaults.setInteger(v, key("ClipBrowserOpenMode")); })
    , fadeInDuration(this, 1.0, [this](double v) { m_defaults.setDouble(v, key("FadeInDuration")); })
    , fadeInDelay(this, 0.5, [this](double v) { m_defaults.setDouble(v, key("FadeInDelay")); })
    , animatedBrowserPosition(this, 1, [this](std::int64_t v) { m_defaults.setInteger(v, key("AnimatedBrowserPosition")); })
    , m_defaults(defaults)
    , m_bundle(bundle)
    , m_loginItem(loginItem)
{
    // Has to run while the properties still hold their starting values, because it reads the
    // defaults from them.
    registerDefaults();
    // Has to precede the load, which writes values back under the current keys: after that, each
    // current key would count as stored and nothing would be copied.
    migrateOlderKeys();
    loadStoredSettings();
}

PreferencesManager& PreferencesManager::shared()
{
    // Declared before the manager so they outlive it.
    static MainBundle bundle;
    // The statics are built in this order on the first call. The bundle comes first because both
    // the store's path and the login item are made from it.
    static QSettingsUserDefaults defaults(QSettingsUserDefaults::standardFilePath(bundle));
    static XdgLoginItem loginItem = XdgLoginItem::standard(bundle, executablePath());
    static PreferencesManager manager(defaults, bundle, loginItem);
    return manager;
}

// The starting value of urlShortenerService, and through registerDefaults its registered default
// too.
QString PreferencesManager::defaultURLShortenerService()
{
    return QStringLiteral("is.gd");
}

// Collects the defaults from the properties themselves, so each is written once, in the
// constructor. Called after a load, it would register the user's values as defaults.
void PreferencesManager::registerDefaults()
{
    QVariantMap registered;
    for (auto const& setting : settings) {
        std::visit([&](auto member) {
            using T = std::decay_t<decltype((this->*member).get())>;
            // On 64-bit Linux std::int64_t is long, which QVariant treats as a type apart from
            // qlonglong; converting gives the store one integer type.
            if constexpr (std::is_same_v<T, std::int64_t>)
                registered.insert(key(setting.key), QVariant::fromValue<qlonglong>((this->*member).get()));
            else
                registered.insert(key(setting.key), QVariant::fromValue((this->*member).get()));
        }, setting.member);
    }
    // Colours have no property to take a default from, so the table supplies it: "FocusColor"
    // registers FocusColorR 0.3, FocusColorG 0.5 and FocusColorB 0.9.
    for (auto const& color : colorDefaults) {
        registered.insert(colorKey(color.prefix, 'R'), color.red);
        registered.insert(colorKey(color.prefix, 'G'), color.green);
        registered.insert(colorKey(color.prefix, 'B'), color.blue);
    }
    // The settings table has no entry for this key, so the load leaves it alone.
    registered.insert(QStringLiteral("SeparatorString"), QStringLiteral("--- ^d ----"));
    m_defaults.registerDefaults(registered);
}

// Settings kept under earlier names move to the current ones once, in ordinary builds
// only; the earlier keys are left in place.
void PreferencesManager::migrateOlderKeys()
{
    if (m_bundle.boolInfo(QStringLiteral("BVPrivateTesting")) || m_bundle.boolInfo(QStringLiteral("BVBetaRelease")))
        return;
    struct Rename {
        char const* older;
        char const* current;
    };
    // Both pairs are Boolean settings, and the loop below checks and copies them as such; a
    // setting of another type could not simply be added here.
    static constexpr Rename renames[] = {
        { "LastClipOnTop", "isLastClipOnTop" },
        { "pOpenInPreview", "OpenInPreview" },
    };
    for (auto const& rename : renames) {
        auto const older = key(rename.older);
        // An older value is copied only if it is stored and reads as a Boolean, and a value under
        // the current key wins. With LastClipOnTop stored as false and isLastClipOnTop absent, the
        // latter becomes false; on the next start it exists, so the older key is ignored.
        bool olderReads = m_defaults.hasStoredValue(older) && !m_defaults.unreadableStoredValue(older, UserDefaults::ValueType::boolean);
        if (!m_defaults.hasStoredValue(key(rename.current)) && olderReads)
            m_defaults.setBool(m_defaults.boolForKey(key(rename.older)), key(rename.current));
    }
}

namespace {

// Maps a property's type to the type the store is asked to check. Whatever is not bool, integer or
// double counts as text, which fits the four alternatives of Setting.
template<typename T>
constexpr UserDefaults::ValueType valueType()
{
    if constexpr (std::is_same_v<T, bool>)
        return UserDefaults::ValueType::boolean;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return UserDefaults::ValueType::integer;
    else if constexpr (std::is_same_v<T, double>)
        return UserDefaults::ValueType::real;
    else
        return UserDefaults::ValueType::string;
}

// The article is part of the result because the words complete "which is not ..." in the console
// message.
char const* typeName(UserDefaults::ValueType type)
{
    switch (type) {
    case UserDefaults::ValueType::boolean:
        return "a Boolean";
    case UserDefaults::ValueType::integer:
        return "an integer";
    case UserDefaults::ValueType::real:
        return "a number";
    case UserDefaults::ValueType::string:
        return "a text";
    }
    return "";
}

}

// A damaged value reads as absent, so the load below takes the default and writes it back.
void PreferencesManager::reportUnreadableValue(QString const& name, UserDefaults::ValueType type) const
{
    auto unreadable = m_defaults.unreadableStoredValue(name, type);
    if (!unreadable)
        return;
    // The default shown comes from the registered ones, so registerDefaults must have run before
    // this.
    std::printf("⚠️ Setting %s held \"%s\", which is not %s; its default %s replaces it.\n", qUtf8Printable(name),
        qUtf8Printable(UserDefaults::describe(*unreadable)), typeName(type),
        qUtf8Printable(UserDefaults::describe(m_defaults.registeredDefaults().value(name))));
    // Output to a pipe or file is buffered in blocks; flushing makes the message appear at once.
    std::fflush(stdout);
}

// A stored value out of its range is used clamped; since the history limit trims the
// history, the console says what was stored and what is used.
void PreferencesManager::reportClampedValue(QString const& name, QVariant const& stored, std::int64_t used) const
{
    // The cast matches %lld, since std::int64_t need not be long long.
    std::printf("⚠️ Setting %s held \"%s\", which is out of its range; %lld is used instead.\n", qUtf8Printable(name),
        qUtf8Printable(UserDefaults::describe(stored)), static_cast<long long>(used));
    std::fflush(stdout);
}

// Reads every setting by its type and assigns it to its property, whose callback stores it again.
// Both the constructor and resetToDefaults use it, so it must also work on an emptied store, where
// the registered defaults answer.
void PreferencesManager::loadStoredSettings()
{
    for (auto const& setting : settings) {
        auto const name = key(setting.key);
        std::visit([&](auto member) {
            auto& property = this->*member;
            using T = std::decay_t<decltype(property.get())>;
            // Comes before the assignment, which overwrites the damaged value and would leave
            // nothing to report.
            reportUnreadableValue(name, valueType<T>());
            if constexpr (std::is_same_v<T, bool>) {
                property = m_defaults.boolForKey(name);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // As stored: the assignment writes back what is used.
                auto stored = m_defaults.objectForKey(name);
                auto read = m_defaults.integerForKey(name);
                // Only the history limit is clamped here, before it reaches the property, so a
                // stored 5000 is never in force even briefly. The palette font size is corrected
                // by its own callback during the assignment.
                property = member == &PreferencesManager::maxHistoryClips ? std::clamp(read, minHistoryClips, maxHistoryClipsLimit) : read;
                // Catches both ways of clamping by comparing what the property now holds with what
                // was read: a history limit of 5000 is reported with 1000 used, a font size of 40
                // with 24.
                if (property.get() != read)
                    reportClampedValue(name, stored, property.get());
            } else if constexpr (std::is_same_v<T, double>) {
                property = m_defaults.doubleForKey(name);
            } else {
                // When the store yields no text, the property keeps the value it has; during
                // construction that is its starting value.
                property = m_defaults.stringForKey(name).value_or(property.get());
            }
        }, setting.member);
    }
}

// Runs as the property's callback. A value out of range is not stored; assigning the clamped one
// runs the callback again, and that second pass stores it. So 5000 ends as 1000 and 1 as 2. It
// goes no deeper, because a clamped value is already in range.
void PreferencesManager::clampAndStoreMaxHistoryClips(std::int64_t value)
{
    auto clamped = std::clamp(value, minHistoryClips, maxHistoryClipsLimit);
    if (clamped != value) {
        maxHistoryClips = clamped;
        return;
    }
    m_defaults.setInteger(value, QStringLiteral("MaxHistoryClips"));
}

// Works like clampAndStoreMaxHistoryClips, with the range 9 to 24: 40 becomes 24 and 5 becomes 9.
// The load relies on this correction.
void PreferencesManager::clampAndStorePaletteFontSize(std::int64_t value)
{
    auto clamped = std::clamp(value, minPaletteFontSize, maxPaletteFontSize);
    if (clamped != value) {
        paletteFontSize = clamped;
        return;
    }
    m_defaults.setInteger(value, QStringLiteral("PaletteFontSize"));
}

void PreferencesManager::updateLoginItem(bool enabled)
{
    auto error = enabled ? m_loginItem.registerItem() : m_loginItem.unregisterItem();
    // Replaced on every call, so a success clears the error of an earlier failure. The
    // launchAtLogin property itself stays as it was set, even when the change failed.
    m_loginItemError = error;
    if (!error)
        return;
    std::printf("Failed to update login item: %s\n", qUtf8Printable(*error));
    std::fflush(stdout);
}

// With the stored values gone, the load reads the registered defaults and assigns them, which runs
// the callbacks as any change does; launchAtLogin, going back to false, thereby unregisters the
// login item. Both signals come last, so listeners find the reset values in place.
void PreferencesManager::resetToDefaults()
{
    m_defaults.removePersistentDomain();
    loadStoredSettings();
    // Colours are read straight from the store and have no property to announce their change, so
    // it is sent here.
    objectWillChange.send();
    didReset.send();
}

// Each call reads the store again; nothing is cached, so a getter shows a stored change or a reset
// at once.
QColor PreferencesManager::historyFocusColor() const { return colorForKeys("FocusColorHistory"); }
QColor PreferencesManager::archiveFocusColor() const { return colorForKeys("focusColorArchive"); }
QColor PreferencesManager::backgroundColor() const { return colorForKeys("BackgroundColor"); }

// The setters differ only in prefix. Where a getter exists for the same colour, both must use the
// same one.
void PreferencesManager::setFocusColor(QColor const& color) { storeColor(color, "FocusColor"); }
void PreferencesManager::setClipBarColor(QColor const& color) { storeColor(color, "ClipBarColor"); }
void PreferencesManager::setHistoryFocusColor(QColor const& color) { storeColor(color, "FocusColorHistory"); }
void PreferencesManager::setArchiveFocusColor(QColor const& color) { storeColor(color, "focusColorArchive"); }
void PreferencesManager::setBackgroundColor(QColor const& color) { storeColor(color, "BackgroundColor"); }

QColor PreferencesManager::colorForKeys(char const* prefix) const
{
    // A hand-edited value that is no number must not make an undefined colour.
    auto component = [&](char c) {
        auto v = m_defaults.doubleForKey(colorKey(prefix, c));
        return std::isfinite(v) ? float(v) : 0.0f;
    };
    // The colour is always opaque: storeColor keeps no alpha, so a translucent colour comes back
    // solid.
    return QColor::fromRgbF(component('R'), component('G'), component('B'), 1.0f);
}

void PreferencesManager::storeColor(QColor const& color, char const* prefix)
{
    // An invalid colour leaves the stored one untouched; without this check it would be written as
    // black.
    if (!color.isValid())
        return;
    // QColor's RGB is sRGB; other models convert, and extended components clamp to sRGB's range.
    auto srgb = color.toRgb().rgba64();
    // Channels have 16 bits, so dividing by 65535 gives 0 to 1, the scale colorForKeys expects. An
    // 8-bit 128 is held as 32896 and stored as about 0.502.
    m_defaults.setDouble(srgb.red() / 65535.0, colorKey(prefix, 'R'));
    m_defaults.setDouble(srgb.green() / 65535.0, colorKey(prefix, 'G'));
    m_defaults.setDouble(srgb.blue() / 65535.0, colorKey(prefix, 'B'));
    // Sent once, after all three components are written, so a listener that reads the colour again
    // does not get a mix of old and new.
    objectWillChange.send();
}
