#pragma once

#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"

#include "model/PreferencesManager.h"
#include "platform/FileSystem.h"
#include "platform/MainBundle.h"
#include "store/ClipboardStore.h"

#include <QApplication>
#include <QTemporaryDir>

// The one application object of a benchmark run, on the offscreen platform.
inline void ensureOffscreenApplication()
{
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orlune_bench";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

// A store over a throw-away folder, with settings in memory.
struct BenchStore {
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    PreferencesManager prefs {defaults, bundle, loginItem};
    PosixFileSystem fileSystem;
    NoAlerts alerts;
    QTemporaryDir folder;
    ClipboardStore store {prefs, fileSystem, alerts, [this] { return folder.path(); }};
};
