#pragma once

#include "model/ClipboardItem.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class Scheduler;

// How the clips of a menu look: their titles and their small images. Neither ever waits for a
// picture: what they need decoded (whether a clip's picture decodes, for its title; its
// thumbnail, for its image) is decoded on another thread, and until then the clip is titled as
// one without a picture and shown without an image. Once a decoding is done, `looked` runs
// on the main thread, so that the menu is built again.
class ClipMenuLooks {
public:
    // Runs a job on another thread (or, in tests, when they choose).
    using RunAside = std::function<void(std::function<void()>)>;
    using Clips = std::vector<std::shared_ptr<ClipboardItem>>;

    ClipMenuLooks(Scheduler& scheduler, RunAside runAside, std::function<void()> looked);
    ~ClipMenuLooks();
    ClipMenuLooks(ClipMenuLooks const&) = delete;
    ClipMenuLooks& operator=(ClipMenuLooks const&) = delete;

    // On a thread of the application's pool.
    static void runOnPool(std::function<void()> job);

    // The clip's title as menus show it, as far as it is known without decoding.
    static QString title(ClipboardItem const& clip);
    // The thumbnail fitted into `side` x `side` (small ones grow), once decoded; null before,
    // and for a clip without one or whose thumbnail does not decode.
    QImage image(ClipboardItem const& clip) const;
    // Starts decoding what the clips' looks still want, the first clips first, unless a
    // decoding is under way (its end brings `looked`, which looks again); images of other
    // clips are let go.
    void lookAt(Clips const& clips);

    // The decoding of a thumbnail for the menu, on any thread.
    static QImage fittedThumbnail(QByteArray const& thumbnail, double side);

    static constexpr double side = 16;
    static constexpr std::size_t clipsPerJob = 32;

private:
    struct Wanted {
        std::weak_ptr<ClipboardItem> clip;
        QUuid id;
        // Copies that share the clip's buffers: what was decided holds only while it still has them.
        std::optional<PasteboardData> entries;
        std::optional<QByteArray> thumbnail;
        bool decodes = false;
        QImage image;
    };
    struct Aside;
    struct Image {
        QByteArray thumbnail;
        QImage image;
    };

    Image const* decodedImage(ClipboardItem const& clip) const;
    void take(std::vector<Wanted> found);

    Scheduler& m_scheduler;
    RunAside m_runAside;
    std::function<void()> m_looked;
    std::map<QUuid, Image> m_images;
    std::shared_ptr<Aside> m_aside;
    bool m_decoding = false;
};
