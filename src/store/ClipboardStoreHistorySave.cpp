#include "store/ClipboardStore.h"

#include "model/PreferencesManager.h"
#include "store/CanonicalText.h"
#include "store/HistorySaving.h"
#include "store/SavedFilesChanged.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <malloc.h>
#include <system_error>
#include <vector>

namespace {

using Failure = StartupHistoryBackup::Failure;

} // namespace

void ClipboardStore::saveInBackground(std::function<void(std::function<void()>)> postToMain)
{
    finishSaving();
    m_historySaving->postToMain = std::move(postToMain);
}

bool ClipboardStore::isSavingHistory() const
{
    return m_historySaving->inFlight != nullptr;
}

void ClipboardStore::saveHistory()
{
    if (!prefs.saveClipsOnQuit())
        return;
    auto& saving = *m_historySaving;
    // One save waits behind the one in flight, and it takes the newest state when it starts.
    if (saving.inFlight) {
        saving.pending = true;
        return;
    }
    if (!persistenceReady)
        return;
    auto job = std::make_unique<HistorySave>();
    job->clips = snapshotOf(history());
    job->url = historyFileURL();
    job->known = knownFile(job->url);
    job->lastDigest = lastSavedHistoryHash;
    job->proof = firstWriteInput;
    job->openedSavedStore = openedSavedStore;
    if (!saving.postToMain) {
        runHistorySave(*job);
        applyHistorySave(*job);
        return;
    }
    saving.inFlight = std::move(job);
    saving.done = false;
    try {
        saving.worker = std::thread([this, &saving, job = saving.inFlight.get()] {
            runHistorySave(*job);
            saving.done = true;
            saving.postToMain([this, alive = std::weak_ptr<char>(saving.alive)] {
                if (alive.lock())
                    collectHistorySave();
            });
        });
    } catch (std::system_error const&) {
        auto inline_ = std::move(saving.inFlight);
        runHistorySave(*inline_);
        applyHistorySave(*inline_);
    }
}

void ClipboardStore::collectHistorySave()
{
    auto& saving = *m_historySaving;
    if (!saving.inFlight || !saving.done)
        return;
    saving.worker.join();
    auto job = std::move(saving.inFlight);
    applyHistorySave(*job);
    if (std::exchange(saving.pending, false))
        saveHistory();
}

void ClipboardStore::finishSaving()
{
    auto& saving = *m_historySaving;
    if (saving.inFlight) {
        saving.worker.join();
        auto job = std::move(saving.inFlight);
        applyHistorySave(*job);
    }
    if (std::exchange(saving.pending, false)) {
        auto post = std::exchange(saving.postToMain, nullptr);
        saveHistory();
        saving.postToMain = std::move(post);
    }
}

namespace {

// Copies ranges of the known file into the new one inside the kernel; where the system
// cannot, through this process. A range the file no longer holds means it changed.
class RangeCopier {
public:
    RangeCopier(FileSystem& fileSystem, ReadableFile* source, WritableFile& target)
        : m_fileSystem(fileSystem), m_source(source), m_target(target) {}

    void copy(std::int64_t offset, std::int64_t length)
    {
        if (!m_source)
            throw Failure(Failure::changedOrIncomplete);
        while (length > 0) {
            auto n = m_inKernel ? inKernel(offset, length) : throughHere(offset, length);
            if (n == 0 && !m_inKernel && m_refused) {
                m_refused = false;
                continue;
            }
            if (n == 0)
                throw Failure(Failure::changedOrIncomplete);
            offset += std::int64_t(n);
            length -= std::int64_t(n);
        }
    }

private:
    std::size_t inKernel(std::int64_t offset, std::int64_t length)
    {
        constexpr std::int64_t most = std::int64_t(1) << 30;
        try {
            return m_fileSystem.copyRange(*m_source, offset, m_target, std::size_t(std::min(length, most)));
        } catch (FileSystemError const& error) {
            if (error.error() != EXDEV && error.error() != EOPNOTSUPP && error.error() != EINVAL && error.error() != ENOSYS)
                throw;
            m_inKernel = false;
            m_refused = true;
            return 0;
        }
    }

    std::size_t throughHere(std::int64_t offset, std::int64_t length)
    {
        if (m_buffer.empty())
            m_buffer.resize(1 << 20);
        auto n = m_source->readAt(m_buffer.data(), std::size_t(std::min<std::int64_t>(length, std::int64_t(m_buffer.size()))), offset);
        if (n > 0)
            m_target.write(m_buffer.data(), n);
        return n;
    }

    FileSystem& m_fileSystem;
    ReadableFile* m_source;
    WritableFile& m_target;
    bool m_inKernel = true;
    // Set when the kernel just refused: the same range is tried again through here.
    bool m_refused = false;
    std::vector<char> m_buffer;
};

} // namespace

// On the worker: the first write's proof, the unchanged-content test, then the guarded
// write. Clips the last file holds unchanged are copied from it while its identity proves
// it ours; the others are written from memory or encoded, each clip at most once.
void ClipboardStore::runHistorySave(HistorySave& job)
{
    auto& encoded = m_historySaving->encoded;
    // What the save lets go, however it ends: what was held before and what it encodes, less
    // what it keeps.
    auto heldBefore = encoded.heldBytes();
    std::int64_t encodedNow = 0;
    auto giveBack = qScopeGuard([&] {
        job.letGoBytes = heldBefore + encodedNow - encoded.heldBytes();
        giveBackFreedMemory(job.letGoBytes);
    });
    try {
        if (job.proof) {
            try {
                job.proof->verifySourceUnchanged(m_fileSystem);
            } catch (...) {
                std::rethrow_exception(describedAs(std::current_exception(), SavedFilesChanged::folderChangedSinceStart));
            }
            // Files that were never opened are never written over.
            if (!job.openedSavedStore && job.proof->inventory && !job.proof->inventory->entries.empty())
                throw SavedFilesChanged(SavedFilesChanged::unopenedSavedClips);
            job.proved = true;
        }
        // The clips of the last save (or of the open), unchanged: so is their encoding.
        if (encoded.sameAsSaved(job.clips)) {
            job.digest = job.lastDigest;
            return;
        }
        // Content is known by its elements' digests (the file read at the open or a reload too).
        bool copying = job.known && encoded.describes(job.known->digest) && provenByIdentity(job.url, *job.known);
        auto parts = encoded.parts(job.clips, copying);
        for (auto const& part : parts)
            if (part.encodedNow)
                encodedNow += EncodedHistory::sizeOf(part.piece);
        bool keepPieces = !(job.known && job.known->identity && job.known->identity->trusted);
        auto fileDigestIfSame = [&] { return job.known && job.known->digest == job.digest ? *job.digest : QString(); };
        if (auto placements = EncodedHistory::placementsOf(parts)) {
            job.digest = EncodedHistory::contentDigest(*placements);
            if (job.digest == job.lastDigest) {
                encoded.remember(job.clips, parts, *placements, fileDigestIfSame(), keepPieces);
                return;
            }
        }
        std::vector<EncodedHistory::Placement> placements;
        auto write = [&](WritableFile& file, ReadableFile* source) {
            RangeCopier copier(m_fileSystem, source, file);
            placements = EncodedHistory::write(job.clips, parts,
                [&](char const* data, std::size_t size) { file.write(data, size); },
                [&](std::int64_t offset, std::int64_t length) { copier.copy(offset, length); });
        };
        job.written = writeGuardedFile(job.url, job.known, copying, write, [&] {
            job.digest = EncodedHistory::contentDigest(placements);
            return job.digest != job.lastDigest;
        });
        // Elements encoded while written took buffers of their own on the way.
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!parts[i].copied && parts[i].piece.empty())
                encodedNow += placements[i].length;
        if (!job.written) {
            encoded.remember(job.clips, parts, placements, fileDigestIfSame(), keepPieces);
            return;
        }
        if (m_historySaving->postToMain)
            job.written = settledIdentity(job.url, *job.written);
        encoded.remember(job.clips, parts, placements, *job.digest, !job.written->trusted);
    } catch (...) {
        encoded.forget();
        job.error = std::current_exception();
    }
}

// The allocator keeps what it took for blocks freed (blocks of that size come from its arenas
// once it has seen bigger ones freed, and an arena gives back only its top), so after letting
// go of this much, it is asked to give it back. Asking when nothing was freed costs a walk of
// every arena for nothing.
void ClipboardStore::giveBackFreedMemory(std::int64_t freedBytes)
{
    constexpr std::int64_t givenBackFrom = 16 * 1024 * 1024;
    if (freedBytes >= givenBackFrom)
        ::malloc_trim(0);
}

void ClipboardStore::applyHistorySave(HistorySave const& job)
{
    if (job.proved) {
        firstWriteInput.reset();
        openedSavedStore = true;
    }
    if (job.error) {
        stopPersistence(job.error);
        return;
    }
    lastSavedHistoryHash = job.digest;
    if (job.written && job.digest) {
        auto key = canonicalText(job.url);
        diskHashes[key] = *job.digest;
        diskIdentities[key] = *job.written;
    }
}
