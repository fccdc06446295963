/*
 * Builds menu images in batches and keeps them by clip id. lookAt compares the shown clips with
 * m_images, gathers what is still undecided and sends one batch to m_runAside. The job works only
 * on the copies in its Wanted entries, then posts them through the scheduler to take, which stores
 * the results and calls m_looked. m_images and m_decoding are touched by lookAt and take, not by
 * the job. The next batch starts only when lookAt is called again after take.
 */
#include "app/ClipMenuLooks.h"

#include "model/ImageScaling.h"
#include "platform/Scheduler.h"
#include "store/ClipTitles.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

// What a job in flight shares with the looks it works for: whether they are still there to
// take its findings. Only the main thread closes it; a job posts to the scheduler only while
// it is open, so never once the looks (and what owns the scheduler) are gone.
struct ClipMenuLooks::Aside {
    std::mutex mutex;
    bool open = true;
};

ClipMenuLooks::ClipMenuLooks(Scheduler& scheduler, RunAside runAside, std::function<void()> looked)
    : m_scheduler(scheduler)
    , m_runAside(std::move(runAside))
    , m_looked(std::move(looked))
    , m_aside(std::make_shared<Aside>())
{
}

ClipMenuLooks::~ClipMenuLooks()
{
    // Waits out a job that is just posting, then turns later ones away. Decoding runs without the
    // lock, so it does not hold up this wait.
    std::lock_guard lock(m_aside->mutex);
    m_aside->open = false;
}

void ClipMenuLooks::runOnPool(std::function<void()> job)
{
    QThreadPool::globalInstance()->start(std::move(job));
}

QString ClipMenuLooks::title(ClipboardItem const& clip)
{
    return shortenedTitle(clip.knownDisplayTitle());
}

ClipMenuLooks::Image const* ClipMenuLooks::decodedImage(ClipboardItem const& clip) const
{
    auto found = m_images.find(clip.id());
    if (!clip.thumbnailData || found == m_images.end())
        return nullptr;
    auto const& thumbnail = found->second.thumbnail;
    // Comparing address and size avoids comparing bytes. The cached QByteArray keeps its buffer
    // alive, so another thumbnail cannot turn up at the same address.
    bool same = thumbnail.constData() == clip.thumbnailData->constData() && thumbnail.size() == clip.thumbnailData->size();
    return same ? &found->second : nullptr;
}

QImage ClipMenuLooks::image(ClipboardItem const& clip) const
{
    auto const* decoded = decodedImage(clip);
    return decoded ? decoded->image : QImage();
}

QImage ClipMenuLooks::fittedThumbnail(QByteArray const& thumbnail, double side)
{
    auto image = ImageScaling::decode(thumbnail);
    if (!image || image->isNull())
        return {};
    // The smaller ratio keeps the proportions: for side 16, a 64x32 picture gets factor 0.25 and
    // becomes 16x8. A 200x1 strip gets 0.08, and its height would round to 0, hence the minimum of
    // 1.
    double factor = std::min(side / image->width(), side / image->height());
    QSize size(std::max(1, int(std::lround(image->width() * factor))), std::max(1, int(std::lround(image->height() * factor))));
    return image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ClipMenuLooks::lookAt(Clips const& clips)
{
    std::set<QUuid> shown;
    std::vector<Wanted> wanted;
    for (auto const& clip : clips) {
        shown.insert(clip->id());
        Wanted want;
        want.clip = clip;
        want.id = clip->id();
        // Whether the picture decodes is asked only for a clip with neither a custom name nor a
        // menu title.
        bool titledByPicture = (!clip->customName || clip->customName->isEmpty()) && clip->menuTitle.isEmpty();
        if (titledByPicture && !clip->knownToContainImage())
            want.entries = clip->pasteboardData;
        if (clip->thumbnailData && !decodedImage(*clip))
            want.thumbnail = *clip->thumbnailData;
        if (want.entries || want.thumbnail)
            wanted.push_back(std::move(want));
    }
    // Done before the early return, so images of clips no longer shown go even while a batch is
    // under way.
    std::erase_if(m_images, [&](auto const& entry) { return !shown.contains(entry.first); });
    if (m_decoding || wanted.empty())
        return;
    // The newest clips first, a few at a time, each batch shown as soon as it is decoded.
    if (wanted.size() > clipsPerJob)
        wanted.resize(clipsPerJob);
    // Set before the job is handed over, because a RunAside may run it at once.
    m_decoding = true;
    m_runAside([wanted = std::move(wanted), aside = m_aside, scheduler = &m_scheduler, looks = this]() mutable {
        for (auto& want : wanted) {
            if (want.entries)
                want.decodes = ClipboardItem::entriesContainImage(*want.entries);
            if (want.thumbnail)
                want.image = fittedThumbnail(*want.thumbnail, side);
        }
        std::lock_guard lock(aside->mutex);
        if (!aside->open)
            return;
        // The looks may go between this post and its run, so open is read again. No lock is needed
        // there, as closing happens on the same thread.
        scheduler->post([found = std::move(wanted), aside, looks]() mutable {
            if (aside->open)
                looks->take(std::move(found));
        });
    });
}

void ClipMenuLooks::take(std::vector<Wanted> found)
{
    // Cleared before m_looked runs, so that a lookAt made from it can start the next batch.
    m_decoding = false;
    for (auto& looked : found) {
        auto clip = looked.clip.lock();
        if (!clip)
            continue;
        if (looked.entries)
            clip->rememberContainsImage(*looked.entries, looked.decodes);
        // A null image is stored too: the entry marks the thumbnail as tried, and lookAt does not
        // want it again.
        if (looked.thumbnail)
            m_images[looked.id] = Image {std::move(*looked.thumbnail), std::move(looked.image)};
    }
    m_looked();
}
