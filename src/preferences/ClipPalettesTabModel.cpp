/*
 * Binds the palette settings to controls and adds the conversions that a plain binding cannot
 * express. Static tables point at PreferencesManager members, while the drawer choice maps a
 * Boolean to an option index and the font size passes through locale-aware text. The three well
 * colours are cached: pickColor updates the cache and the setting together, and reloadColors
 * refills the cache from the settings.
 */
#include "preferences/ClipPalettesTabModel.h"

#include "model/FormatHelpers.h"
#include <QLocale>
#include "platform/StringCatalog.h"

namespace {

constexpr CheckboxBinding left[] = {
    { catalogKey("prefs.palettes.hotkeys"), &PreferencesManager::clipPaletteOnHotKey },
    { catalogKey("prefs.palettes.shiftEdge"), &PreferencesManager::openOnShiftMouse },
};
constexpr CheckboxBinding right[] = {
    { catalogKey("prefs.palettes.floatingHistory"), &PreferencesManager::hasTriggerHistoryPalette },
    { catalogKey("prefs.palettes.floatingArchive"), &PreferencesManager::hasTriggerArchivePalette },
};
constexpr CheckboxBinding behaviour[] = {
    { catalogKey("prefs.palettes.mouseClickClose"), &PreferencesManager::mouseClickToClose },
    { catalogKey("prefs.palettes.mouseClickOpen"), &PreferencesManager::mouseClickToOpen },
    { catalogKey("prefs.palettes.alignMouse"), &PreferencesManager::alignMouseToFirstClip },
    { catalogKey("prefs.palettes.genieAnimation"), &PreferencesManager::genieAnimation },
};
// A size factor and an opacity are no durations: shown as plain numbers.
QString plainNumber(double value) { return QLocale().toString(value, 'f', 1); }

// The position in the array is the number stored, so reordering the labels would change the
// meaning of settings already saved.
char const* const doubleClickKeys[] = { catalogKey("prefs.palettes.editClip"), catalogKey("prefs.palettes.pasteClip") };
// Position 0 has to remain the circle icon, because showsBackgroundWell tests for that number.
char const* const iconStyleKeys[] = { catalogKey("prefs.palettes.circleIcon"), catalogKey("prefs.palettes.clipboardIcon") };

}

// Indexed by drawerOption: 0 when openInPreview is false, 1 when it is true.
char const* const ClipPalettesTabModel::drawerOptionKeys[2] = { catalogKey("prefs.palettes.archivesOrganizer"),
    catalogKey("prefs.palettes.clipPreview") };
RadioBinding const ClipPalettesTabModel::doubleClickRadio { &PreferencesManager::editorOnDoubleClick, doubleClickKeys, 2 };
RadioBinding const ClipPalettesTabModel::iconStyleRadio { &PreferencesManager::floatingIconStyle, iconStyleKeys, 2 };
SliderBinding const ClipPalettesTabModel::sizeSlider {
    catalogKey("common.size"), &PreferencesManager::triggerScaling, 1.0, 3.0, plainNumber
};
SliderBinding const ClipPalettesTabModel::opacitySlider {
    catalogKey("common.opacity"), &PreferencesManager::triggerAlpha, 0.0, 1.0, plainNumber
};

std::span<CheckboxBinding const> ClipPalettesTabModel::leftSwitches() { return left; }
std::span<CheckboxBinding const> ClipPalettesTabModel::rightSwitches() { return right; }
std::span<CheckboxBinding const> ClipPalettesTabModel::behaviourSwitches() { return behaviour; }

// Fills the colour cache at once, so color gives the settings' colours before the first pick or
// reload.
ClipPalettesTabModel::ClipPalettesTabModel(PreferencesManager& prefs) : m_prefs(prefs) { reloadColors(); }

int ClipPalettesTabModel::drawerOption() const { return m_prefs.openInPreview() ? 1 : 0; }

// Any option other than 1 stores false, the same as option 0.
void ClipPalettesTabModel::chooseDrawerOption(int option) { m_prefs.setOpenInPreview(option == 1); }

QString ClipPalettesTabModel::fontSizeText() const { return formatWholeNumber(m_prefs.paletteFontSize()); }

void ClipPalettesTabModel::commitFontSize(QString const& text)
{
    // Text that does not parse leaves the size alone. A number is passed on as typed, so a caller
    // should show fontSizeText again afterwards to get the size actually kept.
    if (auto value = parseWholeNumber(text))
        m_prefs.paletteFontSize = *value;
}

// Follows the stored icon style on each call, so it has to be asked again after the radio group
// changes.
bool ClipPalettesTabModel::showsBackgroundWell() const { return m_prefs.floatingIconStyle() == 0; }

QColor ClipPalettesTabModel::color(Well well) const
{
    switch (well) {
    case Well::archiveLetter: return m_archiveLetter;
    case Well::historyLetter: return m_historyLetter;
    case Well::background: return m_background;
    }
    // Reached only by a value outside the enum; the result is an invalid colour, which pickColor
    // would ignore.
    return {};
}

// The cache is set before the setter runs, so anything asking color during that call already gets
// the new colour.
void ClipPalettesTabModel::pickColor(Well well, QColor const& color)
{
    if (!color.isValid())
        return;
    switch (well) {
    case Well::archiveLetter:
        m_archiveLetter = color;
        return m_prefs.setArchiveFocusColor(color);
    case Well::historyLetter:
        m_historyLetter = color;
        return m_prefs.setHistoryFocusColor(color);
    case Well::background:
        m_background = color;
        return m_prefs.setBackgroundColor(color);
    }
}

// color answers from these copies alone. A change made to the settings by another road shows in
// the wells only after this call.
void ClipPalettesTabModel::reloadColors()
{
    m_archiveLetter = m_prefs.archiveFocusColor();
    m_historyLetter = m_prefs.historyFocusColor();
    m_background = m_prefs.backgroundColor();
}
