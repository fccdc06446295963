/*
 * Both icons share setTriggerIconVisible, which gets the owning pointer by reference and goes by
 * its state: hide and give up the panel, bring it forward, or build it. Clicks come back through
 * the shared delegate to toggle the matching browser window.
 */
#include "app/AppDelegate.h"

#include "model/PreferencesManager.h"

// The two floating trigger icons: made at launch when their settings are on, dropped when
// a setting turns off and made anew, at their saved places, when it turns on again.

void AppDelegate::createTriggerIconsAtLaunch()
{
    if (m_prefs.hasTriggerHistoryPalette())
        setHistoryTriggerIconVisible(true);
    if (m_prefs.hasTriggerArchivePalette())
        setArchiveTriggerIconVisible(true);
}

void AppDelegate::setHistoryTriggerIconVisible(bool visible)
{
    setTriggerIconVisible(visible, m_historyTriggerIcon, TriggerIconPanel::IconType::history);
}

void AppDelegate::setArchiveTriggerIconVisible(bool visible)
{
    setTriggerIconVisible(visible, m_archiveTriggerIcon, TriggerIconPanel::IconType::archive);
}

void AppDelegate::setTriggerIconVisible(bool visible, std::unique_ptr<TriggerIconPanel>& field, TriggerIconPanel::IconType type)
{
    if (!visible) {
        if (field)
            field->orderOut();
        // The field has to end up null, or the next show would bring the old panel forward instead
        // of building a new one.
        m_dropped.release(std::move(field));
    } else if (field) {
        field->orderFront();
    } else if (m_platform.screens) {
        // Yields the click handler when called, looking up the delegate at that moment. Without a
        // delegate the result is an empty function, which must be tested before it is called.
        auto toggle = [] {
            auto* delegate = AppDelegate::shared();
            if (!delegate)
                return std::function<void(TriggerIconPanel::IconType)>();
            return std::function<void(TriggerIconPanel::IconType)>([delegate](TriggerIconPanel::IconType clicked) {
                if (clicked == TriggerIconPanel::IconType::history)
                    delegate->toggleHistoryBrowserWindow();
                else
                    delegate->toggleArchiveBrowserWindow();
            });
        };
        field = std::make_unique<TriggerIconPanel>(type, TriggerIconPanel::Context {m_prefs, *m_platform.screens, toggle});
        if (makeTriggerIconWindow)
            field->setWindow(makeTriggerIconWindow(*field));
        field->orderFront();
    }
    // Reached on every path, even if no icon could be made for want of screens.
    if (m_mouseTriggerMonitor)
        m_mouseTriggerMonitor->updateTimer();
}
