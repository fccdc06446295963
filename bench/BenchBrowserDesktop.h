#pragma once

#include "support/InMemoryEventMonitors.h"
#include "support/ManualScheduler.h"
#include "support/RecordingKeyEvents.h"
#include "support/RecordingSounds.h"

#include "browsers/ui/BrowserWindowWidget.h"

#include <memory>

// The in-memory desktop a benchmarked browser window runs on.
struct BenchBrowserDesktop {
    ManualScheduler scheduler;
    RecordingSounds sounds;
    InMemoryEventMonitors monitors;
    RecordingKeyEvents keys;

    // The mode's window, shown and known to its controller.
    std::unique_ptr<BrowserWindowWidget> openWindow(ClipboardStore& store, PreferencesManager& prefs, UserDefaults& defaults, BrowserMode mode)
    {
        auto window = std::make_unique<BrowserWindowWidget>(store, mode, BrowserController::Platform {scheduler, sounds, monitors, keys},
            prefs, defaults, BrowserWindowWidget::Hooks {});
        window->show();
        window->controller().windowResolved();
        return window;
    }
};
