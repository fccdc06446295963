#pragma once

#include "support/InMemoryUserDefaults.h"
#include "support/NoAlerts.h"
#include "support/NoLoginItem.h"

#include "model/ImageScaling.h"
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

// Half text, half pictures with their thumbnails, like a history of screenshots and notes.
inline ClipboardStore::Clips mixedClips(int count)
{
    ClipboardStore::Clips clips;
    for (int i = 0; i < count; ++i) {
        auto text = QStringLiteral("Clip number %1, a few words of text that wrap over some lines of the tile").arg(i);
        PasteboardData data {{PasteboardType::string, text.toUtf8()}};
        std::optional<QByteArray> picture;
        if (i % 2) {
            QImage image(64, 48, QImage::Format_ARGB32);
            image.fill(QColor::fromHsv(i * 37 % 360, 180, 220));
            picture = ImageScaling::thumbnailPNGData(image, 64).value_or(QByteArray());
            data = {{PasteboardType::png, *picture}};
        }
        clips.push_back(ClipboardItem::create(std::move(data), text, picture));
    }
    return clips;
}
