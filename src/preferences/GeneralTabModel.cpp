/*
 * Backs the general preferences: static tables bind simple switches and sliders, and methods cover
 * settings that need checking or conversion. Typed and stepped history limits meet in one clamping
 * setter. Switching off saving goes through a confirmation before the setting is touched. The
 * separator lives under its own defaults key, and the link shortener is chosen by index but stored
 * by host name.
 */
#include "preferences/GeneralTabModel.h"

#include "model/FormatHelpers.h"
#include "platform/Alerts.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"
#include "tools/URLShortener.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CheckboxBinding generalCheckboxes[] = {
    // Drawn with its own road, setSaveClipsOnQuit, which asks before switching off.
    { catalogKey("prefs.general.saveOnQuit"), &PreferencesManager::saveClipsOnQuit },
    { catalogKey("prefs.general.noDoubleClips"), &PreferencesManager::noDoubleClips },
    { catalogKey("prefs.general.lastClipOnTop"), &PreferencesManager::lastClipOnTop },
    { catalogKey("prefs.general.alwaysPasteRaw"), &PreferencesManager::alwaysPasteRaw },
    { catalogKey("prefs.general.reduceDataTypes"), &PreferencesManager::reduceDataTypes },
    { catalogKey("prefs.general.pasteRawOnKey"), &PreferencesManager::pasteRawOnKey },
    { catalogKey("prefs.general.storeDragAndDrop"), &PreferencesManager::storeDragAndDrop },
    { catalogKey("prefs.general.clipRevolver"), &PreferencesManager::clipRevolver },
    { catalogKey("prefs.general.clipAppend"), &PreferencesManager::clipAppend },
    { catalogKey("prefs.general.playKeyboardSound"), &PreferencesManager::playKeyboardSound },
    { catalogKey("prefs.general.clickClipEnabled"), &PreferencesManager::clickClipEnabled },
};

QString const separatorKey = QStringLiteral("SeparatorString");

QString percentText(double value) { return QString::number(GeneralTabModel::textSizePercent(value)); }

}

SliderBinding const GeneralTabModel::textSizeSlider {
    catalogKey("prefs.general.textSizePreview"), &PreferencesManager::textMagnification, 0.3, 2.0, percentText
};
// Shares its label key with the clickClipEnabled checkbox, so a change to that text shows in both
// places.
SliderBinding const GeneralTabModel::delaySlider {
    catalogKey("prefs.general.clickClipEnabled"), &PreferencesManager::delayTime, 0.1, 5.0, localizedCommonSecondsFormat
};

std::span<CheckboxBinding const> GeneralTabModel::checkboxes() { return generalCheckboxes; }

void GeneralTabModel::setSaveClipsOnQuit(bool on)
{
    // Without this check, setting off what is already off would ask the question again.
    if (on == m_prefs.saveClipsOnQuit())
        return;
    if (!on) {
        // The first button, the default and the cancel one, keeps saving on.
        Alerts::Alert ask { localizedString(QStringLiteral("prefs.general.saveOffTitle")),
            localizedString(QStringLiteral("prefs.general.saveOffMessage")),
            { localizedString(QStringLiteral("common.cancel")), localizedString(QStringLiteral("prefs.general.saveOffConfirm")) }, 0,
            Alerts::Style::warning };
        // Only the second button, index 1, goes on. With any other answer the setting stays on, so
        // a checkbox already drawn as off has to read it again.
        if (m_alerts.runModal(ask) != 1)
            return;
    }
    m_prefs.saveClipsOnQuit = on;
}

QString GeneralTabModel::historyLimitText() const { return formatWholeNumber(m_prefs.maxHistoryClips()); }

void GeneralTabModel::commitHistoryLimit(QString const& text)
{
    // A number out of range is not refused but moved to the nearest limit: 5000 is stored as 1000.
    if (auto value = parseWholeNumber(text))
        setHistoryLimit(*value);
}

// Stepping past an end stays there: from 2, a delta of -1 gives 1, which is clamped back to 2.
void GeneralTabModel::stepHistoryLimit(int delta) { setHistoryLimit(m_prefs.maxHistoryClips() + delta); }

// Typing and stepping both end here, which keeps what this model writes between 2 and 1000.
void GeneralTabModel::setHistoryLimit(std::int64_t value)
{
    m_prefs.maxHistoryClips = std::clamp(value, minimumHistoryLimit, maximumHistoryLimit);
}

int GeneralTabModel::textSizePercent(double magnification)
{
    auto percent = magnification * 100;
    // NaN, infinity and a product too large for a double all show as 0.
    if (!std::isfinite(percent))
        return 0;
    // 1.239 gives 123, not 124. Clamping to a billion either way keeps the conversion to int
    // within range, as converting a larger double would be undefined.
    return int(std::clamp(std::trunc(percent), -1e9, 1e9));
}

QString GeneralTabModel::separator() const
{
    // The default is used only when the defaults return no string at all.
    return m_prefs.defaults().stringForKey(separatorKey).value_or(QStringLiteral("--- ^d ----"));
}

void GeneralTabModel::setSeparator(QString const& text) { m_prefs.defaults().setObject(text, separatorKey); }

// selectedShortenerOption and chooseShortenerOption both use positions in this list. Since the
// setting stores the host name, reordering the options does not disturb a saved choice.
std::vector<GeneralTabModel::ShortenerOption> GeneralTabModel::shortenerOptions()
{
    // Each label's key is the host name itself.
    using Service = URLShortener::Service;
    return { { URLShortener::identifier(Service::apiCreate), localizedString(QStringLiteral("tinyurl.com")) },
        { URLShortener::identifier(Service::simpleCreate), localizedString(QStringLiteral("is.gd")) } };
}

int GeneralTabModel::selectedShortenerOption() const
{
    auto options = shortenerOptions();
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].hostName == m_prefs.urlShortenerService())
            return int(i);
    // No option matches the stored host name; chooseShortenerOption ignores this index if it is
    // passed back.
    return -1;
}

void GeneralTabModel::chooseShortenerOption(int index)
{
    auto options = shortenerOptions();
    // The sign is tested first, because -1 converted to size_t would become a huge number.
    if (index >= 0 && std::size_t(index) < options.size())
        m_prefs.urlShortenerService = options[std::size_t(index)].hostName;
}
