#include "preferences/GeneralTabModel.h"

#include "model/FormatHelpers.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"
#include "tools/URLShortener.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CheckboxBinding generalCheckboxes[] = {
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
SliderBinding const GeneralTabModel::delaySlider {
    catalogKey("prefs.general.clickClipEnabled"), &PreferencesManager::delayTime, 0.1, 5.0, localizedCommonSecondsFormat
};

std::span<CheckboxBinding const> GeneralTabModel::checkboxes() { return generalCheckboxes; }

QString GeneralTabModel::historyLimitText() const { return formatWholeNumber(m_prefs.maxHistoryClips()); }

void GeneralTabModel::commitHistoryLimit(QString const& text)
{
    if (auto value = parseWholeNumber(text))
        setHistoryLimit(*value);
}

void GeneralTabModel::stepHistoryLimit(int delta) { setHistoryLimit(m_prefs.maxHistoryClips() + delta); }

void GeneralTabModel::setHistoryLimit(std::int64_t value)
{
    m_prefs.maxHistoryClips = std::clamp(value, minimumHistoryLimit, maximumHistoryLimit);
}

int GeneralTabModel::textSizePercent(double magnification)
{
    auto percent = magnification * 100;
    if (!std::isfinite(percent))
        return 0;
    return int(std::clamp(std::trunc(percent), -1e9, 1e9));
}

QString GeneralTabModel::separator() const
{
    return m_prefs.defaults().stringForKey(separatorKey).value_or(QStringLiteral("--- ^d ----"));
}

void GeneralTabModel::setSeparator(QString const& text) { m_prefs.defaults().setObject(text, separatorKey); }

QString GeneralTabModel::shortenerOption() { return URLShortener::identifier(URLShortener::Service::apiCreate); }

bool GeneralTabModel::shortenerOptionSelected() const { return m_prefs.urlShortenerService() == shortenerOption(); }

void GeneralTabModel::chooseShortenerOption() { m_prefs.urlShortenerService = shortenerOption(); }
