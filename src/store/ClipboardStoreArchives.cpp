/*
 * Creates, renames and deletes archives, hands out hotkey slots and copies clips between the
 * history and the archives. Archives are found by id, but the active one is recorded by its name,
 * so a rename or a deletion has to carry that name along. In both, the list and the saved file are
 * kept in step: a failed write puts the old name back, and a failed removal leaves the archive
 * listed. Archiving the history runs through most of the rest: free name, new set, unique slots,
 * reversed order, then the saves.
 */
#include "store/ClipboardStore.h"

#include "model/FormatHelpers.h"
#include "model/PreferencesManager.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "store/CanonicalText.h"
#include "store/SavedFilesChanged.h"

#include <algorithm>
#include <set>

namespace {

bool holds(ClipboardStore::ClipSets const& clipSets, QUuid const& id)
{
    return std::any_of(clipSets.begin(), clipSets.end(), [&](auto const& c) { return c->id() == id; });
}

// Valid slots run from 0 to 42; a negative hotkeyID means the clip has no slot.
constexpr std::int64_t slotCount = 43;

// With 0, 1 and 3 used the answer is 2; with all of 0 to 42 used it is -1, which callers store as
// "no slot".
std::int64_t lowestSlotNotIn(std::set<std::int64_t> const& used)
{
    for (std::int64_t slot = 0; slot < slotCount; ++slot)
        if (!used.contains(slot))
            return slot;
    return -1;
}

bool heldByAnotherArchive(ClipboardStore::ClipSets const& clipSets, ClipSet const& except, QUuid const& clipID)
{
    for (auto const& clipSet : clipSets) {
        // The excepted archive is recognised by its address, so the caller must pass the very
        // object in the list, not an equal one.
        if (clipSet.get() == &except)
            continue;
        auto const& held = clipSet->clips();
        if (std::any_of(held.begin(), held.end(), [&](auto const& c) { return c->id() == clipID; }))
            return true;
    }
    return false;
}

// The same clip under a new id, on its own slot.
std::shared_ptr<ClipboardItem> ownCopy(ClipboardItem const& clip, std::int64_t slot)
{
    auto copy = ClipboardItem::create(clip.pasteboardData, clip.menuTitle, clip.thumbnailData);
    // create takes only the data, title and thumbnail, so everything else the copy must keep is
    // carried over by hand. A field added to the clip later needs a line here too.
    copy->hotkeyID = slot;
    copy->isLocked = clip.isLocked;
    copy->contentHash = clip.contentHash;
    copy->createdAt = clip.createdAt;
    copy->customName = clip.customName;
    return copy;
}

// The new archive's clips, newest first, each slot once: the first clip holding a slot keeps
// it; a clip whose slot is already held moves to the lowest slot no clip keeps, or to none
// when all are held. A clip another archive also holds is never changed (that archive would
// lose its slot or get two clips on one): the new archive takes its own copy of it instead.
ClipboardStore::Clips withUniqueSlots(ClipboardStore::Clips newestFirst, ClipboardStore::ClipSets const& clipSets, ClipSet const& archive)
{
    // Two passes, so that a moved clip cannot take a slot an older clip already holds. Slots 0, 0,
    // 1 become 0, 2, 1: the first pass keeps 0 and 1 and marks the second clip, the second pass
    // gives it 2. Clips without a slot stay without one.
    std::set<std::int64_t> used;
    std::vector<std::size_t> moving;
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        auto slot = newestFirst[i]->hotkeyID;
        if (slot >= 0 && !used.insert(slot).second)
            moving.push_back(i);
    }
    for (auto i : moving) {
        auto slot = lowestSlotNotIn(used);
        if (slot >= 0)
            used.insert(slot);
        auto& clip = newestFirst[i];
        // The vector is our own but its clips are shared with the history. A copy replaces the
        // clip only in the new archive's list, while setting hotkeyID in place changes the
        // history's clip as well.
        if (heldByAnotherArchive(clipSets, archive, clip->id()))
            clip = ownCopy(*clip, slot);
        else
            clip->hotkeyID = slot;
    }
    return newestFirst;
}

}

void ClipboardStore::setActiveArchiveName(QString const& name)
{
    activeClipSetName = name;
    rememberActiveArchiveName();
}

void ClipboardStore::showAlert(std::exception_ptr error)
{
    Alerts::Alert alert {.cancelButton = 0};
    // No backup was compared here: a file found changed was changed by another program.
    alert.messageText = localizedDescription(describedAs(error, SavedFilesChanged::fileChanged));
    m_alerts.runModal(alert);
}

std::shared_ptr<ClipSet> ClipboardStore::createArchive(QString const& name)
{
    // Validation comes before the set is made, so a refused name leaves the list untouched.
    if (auto error = validateArchiveName(name))
        throw *error;
    auto clipSet = ClipSet::create(name);
    clipSets.modify([&](ClipSets& sets) { sets.push_back(clipSet); });
    return clipSet;
}

void ClipboardStore::renameArchive(ClipSet& clipSet, QString const& newName)
{
    if (!holds(clipSets(), clipSet.id()))
        throw ArchiveNameError(ArchiveNameError::changed);
    // The archive's own id is left out of the check, or its present name would count as a
    // duplicate of itself.
    if (auto error = validateArchiveName(newName, clipSet.id()))
        throw *error;
    auto oldName = clipSet.name();
    // The name is set before saving because the file is written from the set itself; each failure
    // below must therefore put the old name back. With saving switched off, the rename stays in
    // memory.
    clipSet.name = newName;
    if (prefs.saveClipsOnQuit()) {
        if (!canWriteSavedFiles()) {
            clipSet.name = oldName;
            throw ArchiveNameError(ArchiveNameError::changed);
        }
        try {
            saveArchive(clipSet);
        } catch (...) {
            clipSet.name = oldName;
            // No backup was compared here: a file found changed was changed by another program.
            std::rethrow_exception(describedAs(std::current_exception(), SavedFilesChanged::fileChanged));
        }
    }
    // Reached only once the save, if there was one, has succeeded, so a failed rename cannot leave
    // the active name pointing at a name no archive has.
    if (canonicallyEqual(activeClipSetName(), oldName))
        setActiveArchiveName(newName);
}

void ClipboardStore::deleteArchive(ClipSet const& clipSet)
{
    auto id = clipSet.id();
    if (!holds(clipSets(), id))
        return;
    // A history save still in flight may change what is known about the saved files, so its result
    // is applied before that knowledge is used.
    finishSaving();
    if (auto file = archiveFiles.find(id); file != archiveFiles.end()) {
        if (!canWriteSavedFiles())
            return;
        QString url;
        try {
            // The file must still hold this archive's id and be unchanged since we last knew it;
            // otherwise it is kept, and so is the archive.
            url = readArchiveIdentity(id, file->second);
            verifyFileUnchanged(url);
            m_fileSystem.removeFile(fileSystemPath(url));
        } catch (...) {
            showAlert(std::current_exception());
            return;
        }
        // Forgotten only after the removal succeeded, so after a failure the archive can still be
        // saved or deleted again.
        diskHashes.erase(canonicalText(url));
        diskIdentities.erase(canonicalText(url));
        archiveFiles.erase(id);
        lastSavedArchiveHashes.erase(id);
    }
    // Copied before the erase, which may free the set that clipSet refers to.
    auto deletedName = clipSet.name();
    clipSets.modify([id](ClipSets& sets) { std::erase_if(sets, [id](auto const& c) { return c->id() == id; }); });
    if (canonicallyEqual(activeClipSetName(), deletedName))
        setActiveArchiveName(clipSets().empty() ? QString() : clipSets().front()->name());
}

bool ClipboardStore::assignNextHotkeySlot(ClipboardItem& clip)
{
    auto active = activeClipSet();
    if (!active)
        return false;
    auto slot = active->nextFreeHotkeySlot();
    // A negative slot means the active archive has none free. Locked clips keep the slot they
    // have.
    if (slot < 0 || clip.isLocked)
        return false;
    auto const& held = active->clips();
    if (std::none_of(held.begin(), held.end(), [&](auto const& c) { return c->id() == clip.id(); }))
        return false;
    clip.hotkeyID = slot;
    saveArchives();
    // The slot changed inside the clip, not in one of the store's lists, so observers are told by
    // hand.
    objectWillChange.send();
    return true;
}

void ClipboardStore::copyArchivedClipToHistory(ClipboardItem const& clip)
{
    if (clip.hotkeyID < 0) {
        if (onBeep)
            onBeep();
        return;
    }
    // The history gets a fresh clip from the data, title and thumbnail alone: the archived clip's
    // slot, lock and custom name stay behind.
    addClip(ClipboardItem::create(clip.pasteboardData, clip.menuTitle, clip.thumbnailData));
}

QString ClipboardStore::freeArchivedHistoryName() const
{
    // Each archive takes at most one number, so one more than there are archives is enough.
    auto attempts = std::int64_t(clipSets().size()) + 1;
    QString name;
    for (std::int64_t n = 1; n <= attempts; ++n) {
        name = localizedClipSetArchivedHistory(n);
        auto error = validateArchiveName(name);
        // Only a duplicate is worth another number. Any other error would come back for each one,
        // so the name is returned and createArchive reports the error.
        if (!error || error->which() != ArchiveNameError::duplicate)
            return name;
    }
    throw ArchiveNameError(ArchiveNameError::duplicate);
}

void ClipboardStore::archiveHistory()
{
    std::shared_ptr<ClipSet> archive;
    try {
        archive = createArchive(freeArchivedHistoryName());
    } catch (...) {
        showAlert(std::current_exception());
        return;
    }
    auto clips = withUniqueSlots(history(), clipSets(), *archive);
    // The history is newest first and an archive is stored oldest first, so C, B, A becomes A, B,
    // C.
    archive->clips = Clips(clips.rbegin(), clips.rend());
    archive->modifiedAt = SavedForm::savableNow();
    setActiveArchiveName(archive->name());
    if (persistenceReady && prefs.saveClipsOnQuit()) {
        // The history is saved too, because making slots unique may have changed clips it shares
        // with the archive.
        saveHistory();
        saveArchives();
        saveMetadata();
    }
}
