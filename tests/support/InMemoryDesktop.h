#pragma once

#include "InMemoryAccessibility.h"
#include "InMemoryHotkeyCenter.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "ManualScheduler.h"
#include "NoLoginItem.h"
#include "RecordingKeyEvents.h"
#include "RecordingSounds.h"

#include "app/PasteEngine.h"
#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"

// The whole input side of a desktop in memory, with the settings object over it.
struct InMemoryDesktop {
    ManualScheduler scheduler;
    InMemoryPasteboard general;
    InMemoryPasteboard drag;
    InMemoryPasteboard selection;
    InMemoryWorkspace workspace;
    RecordingKeyEvents keyEvents;
    InMemoryHotkeyCenter hotkeys;
    InMemoryAccessibility accessibility;
    RecordingSounds sounds;
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.brimvale.orlune")}}};
    NoLoginItem loginItem;
    // Must stay below defaults, bundle and loginItem: members are built in declaration order, and
    // this one is given those three.
    PreferencesManager prefs {defaults, bundle, loginItem};

    PasteEngine::Platform pasteEnginePlatform()
    {
        // The order is positional. The two pasteboards have the same type, so swapping them would
        // still compile.
        return {general, selection, workspace, keyEvents, accessibility, sounds, scheduler};
    }
};
