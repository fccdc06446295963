#pragma once

#include "platform/Published.h"
#include "platform/UserDefaults.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

class Bundle;
class LoginItem;

// The one settings object: every setting is published and written to the user
// defaults at once; the colour triples and the clip separator live only there.
class PreferencesManager : public ObservableObject {
public:
    // Loads every setting through its property, so each key is written back and the
    // login item follows the stored value.
    PreferencesManager(UserDefaults& defaults, Bundle const& bundle, LoginItem& loginItem);
    PreferencesManager(PreferencesManager const&) = delete;
    PreferencesManager& operator=(PreferencesManager const&) = delete;

    // Made on first use with the real platform; lives until the process ends.
    static PreferencesManager& shared();

    UserDefaults& defaults() const { return m_defaults; }

    // The host name of the link-shortening service answering under "/create.php".
    static QString defaultURLShortenerService();

    Published<std::int64_t> maxHistoryClips;
    Published<bool> saveClipsOnQuit;
    Published<bool> noDoubleClips;
    Published<bool> lastClipOnTop;
    Published<bool> alwaysPasteRaw;
    Published<bool> pasteRawOnKey;
    Published<bool> playKeyboardSound;
    Published<bool> launchAtLogin;
    Published<bool> showIconInDock;
    Published<bool> showClipBar;
    Published<double> clipBarAlpha;
    Published<double> clipSize;
    Published<double> clipMagnification;
    Published<double> textMagnification;
    Published<double> delayTime;
    Published<double> triggerScaling;
    Published<double> triggerAlpha;
    Published<std::int64_t> floatingIconStyle;
    Published<bool> hasTriggerHistoryPalette;
    Published<bool> hasTriggerArchivePalette;
    Published<bool> clipRevolver;
    Published<bool> clipAppend;
    Published<bool> clipPaletteOnHotKey;
    Published<bool> browserOpenOnMouse;
    Published<bool> openInPreview;
    Published<QString> lastClipSet;
    Published<bool> reduceDataTypes;
    Published<bool> storeDragAndDrop;
    Published<bool> clickClipEnabled;
    Published<bool> openOnShiftMouse;
    Published<bool> mouseClickToClose;
    Published<bool> mouseClickToOpen;
    Published<bool> alignMouseToFirstClip;
    Published<bool> genieAnimation;
    Published<std::int64_t> paletteFontSize;
    Published<std::int64_t> editorOnDoubleClick;
    Published<QString> urlShortenerService;
    Published<bool> flipAnimation;
    Published<std::int64_t> clipBrowserOpenMode;
    Published<double> fadeInDuration;
    Published<double> fadeInDelay;
    Published<std::int64_t> animatedBrowserPosition;

    void setOpenInPreview(bool value) { openInPreview = value; }
    void setSaveClipsOnQuit(bool value) { saveClipsOnQuit = value; }

    // 1 draws the trigger icons as the clipboard picture; any other value as a circle.
    bool usesClipboardIconStyle() const { return floatingIconStyle() == 1; }
    // 0 opens a double-clicked browser row in the editor; any other value pastes it.
    bool doubleClickPastes() const { return editorOnDoubleClick() != 0; }

    // Opaque colours from the stored sRGB triples.
    QColor historyFocusColor() const;
    QColor archiveFocusColor() const;
    QColor backgroundColor() const;

    // Store the colour's sRGB red, green and blue, then announce objectWillChange.
    // An invalid colour stores and announces nothing.
    void setFocusColor(QColor const& color);
    void setClipBarColor(QColor const& color);
    void setHistoryFocusColor(QColor const& color);
    void setArchiveFocusColor(QColor const& color);
    void setBackgroundColor(QColor const& color);

    // Why the login item last failed to follow launchAtLogin; nothing after a success.
    std::optional<QString> const& loginItemError() const { return m_loginItemError; }

    // Forgets every stored value, then loads and publishes every default, so the running
    // app and every view follow at once; didReset tells views that keep copies.
    void resetToDefaults();
    Subject<> didReset;

private:
    void registerDefaults();
    void migrateOlderKeys();
    void loadStoredSettings();
    void reportUnreadableValue(QString const& name, UserDefaults::ValueType type) const;
    void reportClampedValue(QString const& name, QVariant const& stored, std::int64_t used) const;
    void clampAndStoreMaxHistoryClips(std::int64_t value);
    void clampAndStorePaletteFontSize(std::int64_t value);
    void updateLoginItem(bool enabled);
    QColor colorForKeys(char const* prefix) const;
    void storeColor(QColor const& color, char const* prefix);

    UserDefaults& m_defaults;
    Bundle const& m_bundle;
    LoginItem& m_loginItem;
    std::optional<QString> m_loginItemError;
};
