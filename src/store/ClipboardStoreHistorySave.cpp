#include "store/ClipboardStore.h"

#include "model/PreferencesManager.h"
#include "store/CanonicalText.h"
#include "store/HistorySaving.h"
#include "store/SavedFilesChanged.h"
#include "store/Sha256.h"

#include <algorithm>
#include <system_error>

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

// On the worker: the first write's proof, the unchanged-content test, then the guarded
// write, each clip encoded at most once.
void ClipboardStore::runHistorySave(HistorySave& job)
{
    auto& encoded = m_historySaving->encoded;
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
        auto pieces = encoded.pieces(job.clips);
        auto content = [&](ContentSink const& sink) { EncodedHistory::stream(job.clips, pieces, sink); };
        bool allHeld = std::none_of(pieces.begin(), pieces.end(), [](auto const& p) { return p.empty(); });
        // Hashed where the pieces lie, on this thread: a save is not in a hurry, and copying
        // them for a hashing thread would cost more than it saves.
        if (allHeld) {
            // Held whole: hashed first, and written only when it differs.
            Sha256 hash;
            content([&](char const* data, std::size_t size) { hash.update(data, size); });
            job.digest = hash.hexDigest();
            if (job.digest != job.lastDigest)
                job.written = writeGuarded(content, job.url, job.known);
        } else {
            // Too big to hold: hashed while it is written, the temporary dropped when equal.
            Sha256 hash;
            auto hashing = [&](ContentSink const& sink) {
                content([&](char const* data, std::size_t size) {
                    hash.update(data, size);
                    sink(data, size);
                });
            };
            job.written = writeGuarded(hashing, job.url, job.known, [&] {
                job.digest = hash.hexDigest();
                return job.digest != job.lastDigest;
            });
        }
        if (job.written && m_historySaving->postToMain)
            job.written = settledIdentity(job.url, *job.written);
        encoded.remember(job.clips, pieces);
    } catch (...) {
        encoded.forget();
        job.error = std::current_exception();
    }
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
