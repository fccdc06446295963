#pragma once

#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"

#include "model/PreferencesManager.h"
#include "platform/FileSystem.h"
#include "platform/MainBundle.h"
#include "platform/Scheduler.h"
#include "store/ClipboardStore.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

// A main queue on which nothing deferred ever runs, with a clock the benchmark moves itself:
// only the work a benchmark asks for is measured.
class BenchScheduler final : public Scheduler {
public:
    void post(std::function<void()>) override {}
    void postAfter(double, std::function<void()>) override {}
    std::unique_ptr<Timer> startTimer(double, bool, std::function<void()>) override { return std::make_unique<NoTimer>(); }
    double now() const override { return m_now; }
    void advance(double seconds) { m_now += seconds; }

private:
    class NoTimer final : public Timer {
    public:
        void invalidate() override {}
        bool isValid() const override { return false; }
    };
    double m_now = 0;
};

// Widgets, fonts and pictures need the application object, offscreen, before the first of them.
struct BenchApplication {
    BenchApplication()
    {
        if (QApplication::instance())
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "orlune_bench";
        static char* argv[] = {name, nullptr};
        static QApplication application(argc, argv);
    }
};

// The settings and an empty store in a throw-away folder, with the application object made first.
struct BenchStore {
    BenchApplication application;
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    PreferencesManager prefs {defaults, bundle, loginItem};
    PosixFileSystem fileSystem;
    NoAlerts alerts;
    QTemporaryDir folder;
    ClipboardStore store {prefs, fileSystem, alerts, [this] { return folder.path(); }};

    // Writes the bytes to a file of the folder and syncs it, as a save does at least.
    void writeOnce(QByteArray const& bytes)
    {
        auto path = (folder.path() + QStringLiteral("/floor")).toStdString();
        auto file = fileSystem.createFile(path, 0600);
        file->write(bytes.constData(), std::size_t(bytes.size()));
        file->sync();
        file->close();
        fileSystem.removeFile(path);
    }
};
