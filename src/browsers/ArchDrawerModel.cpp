/*
 * Carries out the archive drawer's actions on a shared store for one fixed clip. The title,
 * pasteboard types, editor, tools and delete go through shownClip, which is worked out anew on
 * each call and so follows a change of active archive; the slot and history actions use the clip
 * directly. The name sheets form a small state machine: a begin call fills sheetName and sets
 * sheet, and a commit checks the name again, changes the store, saves and closes. An exception
 * from the store brings an alert and leaves the sheet open.
 */
#include "browsers/ArchDrawerModel.h"

#include "browsers/ClipDetailDrawerModel.h"
#include "model/ArchiveSlots.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "model/SavedForm.h"
#include "platform/Alerts.h"
#include "platform/Sounds.h"
#include "platform/StringCatalog.h"
#include "store/ClipTitles.h"
#include "store/ClipboardStore.h"


// The tools' callback captures this, so the model must stay at its address while they are in use.
ArchDrawerModel::ArchDrawerModel(Clip clip, ClipboardStore& store, Platform platform)
    : clip(std::move(clip))
    , store(store)
    , printLine(&ClipDetailDrawerModel::printToStandardOutput)
    , m_platform(platform)
    , m_tools(store, [this] { openClipInEditor(); })
{
}

ArchDrawerModel::Clip ArchDrawerModel::shownClip() const
{
    auto active = store.activeClipSet();
    if (!clip || !active)
        return nullptr;
    // Membership is decided by id, and the model's own clip is returned, not the archive's entry.
    for (auto const& c : active->clips())
        if (c->id() == clip->id())
            return clip;
    return nullptr;
}

QString ArchDrawerModel::title() const
{
    auto shown = shownClip();
    return shown ? shownClipTitle(*shown) : QString();
}

std::vector<std::int64_t> ArchDrawerModel::freeHotkeySlots() const
{
    auto active = store.activeClipSet();
    if (!active)
        return {};
    // Slots serve as indexes here, so archiveSlotIDs() must hold the numbers from 0 to its size
    // minus one; a hotkeyID outside that range is ignored. With four slots and clips on 0 and 2,
    // the result is 1 and 3.
    std::vector<bool> held(archiveSlotIDs().size(), false);
    for (auto const& c : active->clips())
        if (c->hotkeyID >= 0 && c->hotkeyID < static_cast<std::int64_t>(held.size()))
            held[c->hotkeyID] = true;
    std::vector<std::int64_t> free;
    for (auto slot : archiveSlotIDs())
        if (!held[slot])
            free.push_back(slot);
    return free;
}

void ArchDrawerModel::previewTapped()
{
    printLine(QStringLiteral("Card tapped"));
    openClipInEditor();
}

void ArchDrawerModel::openClipInEditor() { ClipDetailDrawerModel::openInEditorOrAlert(shownClip().get(), openInEditor, m_platform.alerts); }

void ArchDrawerModel::runTool(ClipDrawerTools::Tool tool) { m_tools.run(tool, shownClip()); }

void ArchDrawerModel::deleteTapped()
{
    if (auto shown = shownClip(); shown && onDelete)
        onDelete(shown);
}

void ArchDrawerModel::applyFirstHotkey()
{
    if (!clip || !store.assignNextHotkeySlot(*clip))
        m_platform.sounds.beep();
}

void ArchDrawerModel::copyToHistory()
{
    if (clip)
        store.copyArchivedClipToHistory(*clip);
}

void ArchDrawerModel::assignClipSlot(std::int64_t slot)
{
    auto active = store.activeClipSet();
    bool listed = false;
    if (active && clip)
        for (auto const& c : active->clips())
            listed = listed || c->id() == clip->id();
    // listed can only be true when there is an active archive, so this check also guards the use
    // of active below.
    if (slot < 0 || !clip || clip->isLocked || !listed) {
        m_platform.sounds.beep();
        return;
    }
    std::shared_ptr<ClipboardItem> holder;
    for (auto const& c : active->clips())
        if (c->hotkeyID == slot) {
            holder = c;
            break;
        }
    // The holder may be the clip itself, which then simply keeps its slot.
    if (holder && holder != clip) {
        if (holder->isLocked) {
            m_platform.sounds.beep();
            return;
        }
        // A menu listed the slot before another clip took it: that clip keeps its place
        // and only gives the slot up.
        holder->hotkeyID = -1;
        active->modifiedAt = SavedForm::savableNow();
    }
    clip->hotkeyID = slot;
    store.saveArchives();
    store.objectWillChange.send();
}

QStringList ArchDrawerModel::pasteboardTypes() const
{
    QStringList types;
    if (auto shown = shownClip())
        for (auto const& [type, bytes] : shown->pasteboardData)
            types << type;
    return types;
}

void ArchDrawerModel::copyTypeToPasteboard(QString const& type)
{
    if (auto shown = shownClip())
        shown->writeType(type, m_platform.pasteboard);
}

std::vector<ArchDrawerModel::ArchiveRow> ArchDrawerModel::archives() const
{
    std::vector<ArchiveRow> rows;
    for (auto const& set : store.clipSets())
        rows.push_back({set->id(), set->name(), static_cast<std::int64_t>(set->clips().size())});
    return rows;
}

std::optional<QUuid> ArchDrawerModel::selectedArchiveID() const
{
    // The store keeps the choice as a name, so the id is that of the first archive bearing it.
    for (auto const& set : store.clipSets())
        if (set->name() == store.activeClipSetName())
            return set->id();
    return std::nullopt;
}

void ArchDrawerModel::selectArchive(std::optional<QUuid> const& id)
{
    if (!id)
        return;
    // An unknown id changes nothing. A known one is set in the store and in the preferences, so
    // the two agree.
    for (auto const& set : store.clipSets())
        if (set->id() == *id) {
            QString name = set->name();
            store.activeClipSetName = name;
            store.prefs.lastClipSet = name;
            return;
        }
}

bool ArchDrawerModel::canDeleteArchive() const
{
    // At least two are needed so that one archive is left after a deletion.
    return store.clipSets().size() >= 2;
}

void ArchDrawerModel::deleteActiveArchive()
{
    auto active = store.activeClipSet();
    if (!canDeleteArchive() || !active)
        return;
    store.deleteArchive(*active);
    saveAfterArchiveChange();
}

void ArchDrawerModel::saveAfterArchiveChange()
{
    // Nothing is written here before the store is ready to persist, or when the preference turns
    // saving off.
    if (!store.persistenceReady || !store.prefs.saveClipsOnQuit())
        return;
    store.saveHistory();
    store.saveArchives();
    store.saveMetadata();
}

void ArchDrawerModel::beginNewArchive()
{
    sheetName.clear();
    setToRename.reset();
    sheet = Sheet::newArchive;
}

void ArchDrawerModel::beginRename()
{
    auto active = store.activeClipSet();
    if (!active)
        return;
    // The set is remembered now, so the rename reaches it even if another archive becomes active
    // while the sheet is open.
    setToRename = active;
    sheetName = active->name();
    sheet = Sheet::rename;
}

void ArchDrawerModel::closeSheet()
{
    // The name and the remembered set stay as they are; both begin calls overwrite them.
    sheet = Sheet::none;
}

QString ArchDrawerModel::trimmedName(QString const& name)
{
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // begin and end close in from both sides: a space, "a b" and a tab give "a b", and a name of
    // blanks only ends with begin equal to end, which gives an empty string.
    qsizetype begin = 0, end = name.size();
    while (begin < end && blank(name[begin]))
        ++begin;
    while (end > begin && blank(name[end - 1]))
        --end;
    return name.mid(begin, end - begin);
}

std::optional<ArchiveNameError> ArchDrawerModel::sheetError() const
{
    auto name = trimmedName(sheetName);
    // An empty name reports no error, so canCommitSheet and both commits test for emptiness
    // themselves.
    if (sheet == Sheet::none || name.isEmpty())
        return std::nullopt;
    // In a rename the archive's own id is passed along to be left out of the name check; a new
    // archive has no such id.
    std::optional<QUuid> leaveOut;
    if (sheet == Sheet::rename && setToRename)
        leaveOut = setToRename->id();
    return store.validateArchiveName(name, leaveOut);
}

bool ArchDrawerModel::canCommitSheet() const
{
    return sheet != Sheet::none && !trimmedName(sheetName).isEmpty() && !sheetError();
}

void ArchDrawerModel::commitSheet()
{
    if (sheet == Sheet::newArchive)
        commitNewArchive();
    else if (sheet == Sheet::rename)
        commitRename();
}

void ArchDrawerModel::commitNewArchive()
{
    auto name = trimmedName(sheetName);
    // A name that cannot be used closes the sheet without an alert and without touching the store.
    if (name.isEmpty() || sheetError()) {
        closeSheet();
        return;
    }
    std::shared_ptr<ClipSet> made;
    try {
        made = store.createArchive(name);
    } catch (...) {
        alertFor(std::current_exception());
        return;
    }
    // The name is read back from the archive that was made, so the selection matches what the
    // store holds.
    QString madeName = made->name();
    store.activeClipSetName = madeName;
    store.prefs.lastClipSet = madeName;
    saveAfterArchiveChange();
    closeSheet();
}

void ArchDrawerModel::commitRename()
{
    auto name = trimmedName(sheetName);
    if (name.isEmpty() || !setToRename || sheetError()) {
        closeSheet();
        return;
    }
    try {
        store.renameArchive(*setToRename, name);
    } catch (...) {
        alertFor(std::current_exception());
        return;
    }
    saveAfterArchiveChange();
    closeSheet();
}

void ArchDrawerModel::alertFor(std::exception_ptr error)
{
    m_platform.alerts.runModal({ClipboardStore::localizedDescription(error), {}, {localizedString(QStringLiteral("common.ok"))}, 0,
        Alerts::Style::warning});
}
