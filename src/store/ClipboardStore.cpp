/*
 * Holds the clip history and the archives, and applies the rules for adding, moving, trimming and
 * deleting clips. New and reused clips go to the front, so trimming from the back removes those
 * that have gone unused longest. Most changes to the history are followed by saveHistory, and
 * locked clips are passed over by trimming and by the ordinary deletions. One shared instance has
 * to be installed before shared() is called.
 */
#include "store/ClipboardStore.h"

#include "model/PreferencesManager.h"
#include "store/ArchiveNames.h"
#include "store/CanonicalText.h"
#include "store/HistorySaving.h"

#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// A function-local static, so the holder exists from its first use, whichever of shared() and
// installShared() comes first.
std::unique_ptr<ClipboardStore>& sharedStore()
{
    static std::unique_ptr<ClipboardStore> store;
    return store;
}

} // namespace

ClipboardStore::ClipboardStore(PreferencesManager& prefs, FileSystem& fileSystem, Alerts& alerts,
    std::function<QString()> applicationSupportFolder)
    : history(this, {})
    , clipSets(this, {})
    , activeClipSetName(this, {})
    , searchResults(this, {})
    , prefs(prefs)
    , m_fileSystem(fileSystem)
    , m_alerts(alerts)
    , m_applicationSupportFolder(std::move(applicationSupportFolder))
    , m_historySaving(std::make_unique<HistorySaving>())
{
    activeClipSetName = prefs.lastClipSet();
    // The subscriptions die with the store, so they never outlive it.
    cancellables.push_back(prefs.maxHistoryClips.sink([this](std::int64_t value) { trimHistoryToLimit(value); }));
    cancellables.push_back(prefs.saveClipsOnQuit.sink([this](bool value) { saveClipsSettingChanged(value); }));
}

ClipboardStore::~ClipboardStore()
{
    // Waits for the save worker before any member is destroyed. The test is needed because joining
    // a thread that was not started, or was joined earlier, throws.
    if (m_historySaving->worker.joinable())
        m_historySaving->worker.join();
}

ClipboardStore& ClipboardStore::shared()
{
    // Asked for before start-up installed it or after teardown dropped it: a fault in the
    // caller, stopped here in every build rather than left to a null reference.
    if (!sharedStore()) {
        std::fputs("The clip store was asked for while none is installed (before start-up or after teardown)\n", stderr);
        std::abort();
    }
    return *sharedStore();
}

void ClipboardStore::installShared(std::unique_ptr<ClipboardStore> store)
{
    // Destroys the store installed before, which ends the references shared() gave out. Installing
    // null removes the store, and shared() then aborts.
    sharedStore() = std::move(store);
}

QString ClipboardStore::standardApplicationSupportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

std::int64_t ClipboardStore::historyLimit(std::int64_t setting)
{
    // Clamps the setting to 2 through 1000: 0 gives 2, 50 stays 50 and 5000 gives 1000.
    return std::min<std::int64_t>(std::max<std::int64_t>(setting, 2), 1000);
}

void ClipboardStore::trim(Clips& clips, std::int64_t limit, ClipboardItem const* keep)
{
    auto excess = std::int64_t(clips.size()) - limit;
    // Walks from the back, so an erase does not shift the places still to be visited. With five
    // clips, a limit of 3 and the last one locked, the excess is 2: index 4 is skipped, 3 and 2
    // go, and 0, 1 and 4 remain. If too few clips can go, the list stays above the limit.
    for (auto i = std::int64_t(clips.size()) - 1; excess > 0 && i >= 0; --i) {
        auto const& clip = clips[std::size_t(i)];
        if (clip->isLocked || clip.get() == keep)
            continue;
        clips.erase(clips.begin() + i);
        --excess;
    }
}

void ClipboardStore::trimHistoryToLimit(std::int64_t value)
{
    // Works on a copy, so a new limit that removes nothing neither assigns the history nor saves
    // it.
    auto clips = history();
    auto length = clips.size();
    trim(clips, historyLimit(value));
    if (clips.size() == length)
        return;
    history = std::move(clips);
    saveHistory();
}

void ClipboardStore::addClip(std::shared_ptr<ClipboardItem> const& clip)
{
    auto clips = history();
    // Older clips with the same hash go before the insert; afterwards the new clip would match
    // itself and be erased as well. It also lets the trim count the list without them.
    if (prefs.noDoubleClips())
        std::erase_if(clips, [&](auto const& c) { return c->contentHash == clip->contentHash; });
    clips.insert(clips.begin(), clip);
    // The new copy is never the one trimmed: with every other clip locked the history
    // grows past the limit instead of losing it.
    trim(clips, historyLimit(prefs.maxHistoryClips()), clip.get());
    history = std::move(clips);
    saveHistory();
}

void ClipboardStore::moveClipToTop(std::shared_ptr<ClipboardItem> const& clip)
{
    auto const& clips = history();
    auto found = std::find_if(clips.begin(), clips.end(), [&](auto const& c) { return c->id() == clip->id(); });
    if (found == clips.end())
        return;
    // The date is renewed even for a clip that is already first, which is why the save below also
    // runs when the order does not change.
    clip->createdAt = SavedForm::savableNow();
    auto index = found - clips.begin();
    if (index > 0) {
        auto moved = clips;
        moved.erase(moved.begin() + index);
        moved.insert(moved.begin(), clip);
        history = std::move(moved);
    }
    saveHistory();
}

void ClipboardStore::removeFirstClip()
{
    if (history().empty())
        return;
    // Takes the first clip whether or not it is locked, and does not call saveHistory as
    // removeClipIgnoringLock does.
    history.modify([](Clips& clips) { clips.erase(clips.begin()); });
}

void ClipboardStore::deleteClip(ClipboardItem const& clip)
{
    if (clip.isLocked)
        return;
    removeClipIgnoringLock(clip);
}

void ClipboardStore::removeClipIgnoringLock(ClipboardItem const& clip)
{
    // The id is copied first, because erasing may destroy the very clip that the reference names.
    auto id = clip.id();
    history.modify([id](Clips& clips) { std::erase_if(clips, [id](auto const& c) { return c->id() == id; }); });
    saveHistory();
}

void ClipboardStore::deleteClipAnywhere(ClipboardItem const& clip)
{
    if (clip.isLocked)
        return;
    auto id = clip.id();
    auto const& clips = history();
    // The history is asked first, and archives only when it does not hold the clip. The search
    // ends at the first archive that has it.
    if (std::any_of(clips.begin(), clips.end(), [id](auto const& c) { return c->id() == id; })) {
        deleteClip(clip);
    } else {
        for (auto const& clipSet : clipSets()) {
            auto const& held = clipSet->clips();
            if (std::any_of(held.begin(), held.end(), [id](auto const& c) { return c->id() == id; })) {
                clipSet->removeClipUnlessLocked(id);
                break;
            }
        }
    }
    // The search results keep their own pointers, so the clip has to be taken out there too,
    // wherever it was found.
    searchResults.modify([id](Clips& found) { std::erase_if(found, [id](auto const& c) { return c->id() == id; }); });
    objectWillChange.send();
}

void ClipboardStore::refreshHistoryRow(std::int64_t index)
{
    if (index < 0 || index >= std::int64_t(history().size()))
        return;
    // The modification is empty and covers the list as a whole; the index serves only for the
    // range check.
    history.modify([](Clips&) {});
}

std::shared_ptr<ClipSet> ClipboardStore::activeClipSet() const
{
    auto const& name = activeClipSetName();
    for (auto const& clipSet : clipSets())
        if (canonicallyEqual(clipSet->name(), name))
            return clipSet;
    return nullptr;
}

QString ClipboardStore::archiveNameKey(QString const& name)
{
    // The leading :: selects the free function; without it this method would call itself without
    // end.
    return ::archiveNameKey(name);
}

std::optional<ClipboardStore::ArchiveNameError> ClipboardStore::validateArchiveName(QString const& name, std::optional<QUuid> leaveOut) const
{
    QString key;
    // The thrown error becomes a return value here, so callers get an empty optional for a usable
    // name and the reason otherwise.
    try {
        key = archiveNameKey(name);
    } catch (ArchiveNameError const& error) {
        return error;
    }
    for (auto const& clipSet : clipSets()) {
        // Lets an archive be renamed to another spelling of its own name: going from "Work" to
        // "work" gives the same key and would otherwise count as a duplicate of itself.
        if (leaveOut && clipSet->id() == *leaveOut)
            continue;
        // The try block sits inside the loop, so one unusable stored name does not end the check
        // against the remaining archives.
        try {
            if (archiveNameKey(clipSet->name()) == key)
                return ArchiveNameError(ArchiveNameError::duplicate);
        } catch (ArchiveNameError const&) {
            // A stored name that is not valid is never compared.
        }
    }
    return std::nullopt;
}
