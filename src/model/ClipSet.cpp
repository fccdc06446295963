/*
 * Keeps a named list of shared clips and stamps it with a new modification date when a clip is
 * removed. Removal finds the clip by id, so a lock check can run first and then hand over to the
 * plain removal. An archive is either made new or read from JSON, and both ways pass through the
 * one constructor.
 */
#include "model/ClipSet.h"

#include "model/ArchiveSlots.h"

#include <algorithm>
#include <set>

std::shared_ptr<ClipSet> ClipSet::create(QString name, Clips clips)
{
    // One reading of the clock serves both dates, so a new archive has equal ones.
    auto now = SavedForm::savableNow();
    return std::make_shared<ClipSet>(Token {}, QUuid::createUuid(), std::move(name), std::move(clips), now, now);
}

ClipSet::ClipSet(Token, QUuid id, QString initialName, Clips initialClips, QDateTime created, QDateTime modified)
    : name(this, std::move(initialName))
    , clips(this, std::move(initialClips))
    , modifiedAt(this, std::move(modified))
    , m_id(id)
    , m_createdAt(std::move(created))
{
}

bool ClipSet::removeClipUnlessLocked(QUuid const& clipID)
{
    auto const& list = clips();
    auto it = std::find_if(list.begin(), list.end(), [&](auto const& clip) { return clip->id() == clipID; });
    if (it == list.end() || (*it)->isLocked)
        return false;
    removeClip(clipID);
    return true;
}

std::shared_ptr<ClipboardItem> ClipSet::removeClip(QUuid const& clipID)
{
    auto const& list = clips();
    auto it = std::find_if(list.begin(), list.end(), [&](auto const& clip) { return clip->id() == clipID; });
    if (it == list.end())
        return nullptr;
    // The clip and its index are taken before the list changes, as erasing ends the iterator's use
    // and drops the list's own reference.
    auto removed = *it;
    auto index = it - list.begin();
    clips.modify([index](Clips& c) { c.erase(c.begin() + index); });
    modifiedAt = SavedForm::savableNow();
    return removed;
}

std::int64_t ClipSet::nextFreeHotkeySlot() const
{
    // A negative number means that a clip holds no slot. With 0, 1 and 3 held the answer is 2,
    // even if two clips hold 3.
    std::set<std::int64_t> used;
    for (auto const& clip : clips())
        if (clip->hotkeyID >= 0)
            used.insert(clip->hotkeyID);
    for (auto slot : archiveSlotIDs())
        if (!used.contains(slot))
            return slot;
    return -1;
}

void ClipSet::takeContents(ClipSet const& other)
{
    // The date is copied, not renewed; id, name and creation date stay this archive's own.
    clips = other.clips();
    modifiedAt = other.modifiedAt();
}

std::shared_ptr<ClipSet> ClipSet::fromJSON(rapidjson::Value const& object)
{
    using namespace SavedForm;
    constexpr char const* what = "archive";
    requireObject(object, what);
    auto id = readUUID(requiredMember(object, "id", what), "id", what);
    auto setName = readString(requiredMember(object, "name", what), "name", what);
    auto const& array = requiredMember(object, "clips", what);
    if (!array.IsArray())
        throw SavedFormError(QStringLiteral("archive: \"clips\" is not an array"));
    Clips list;
    list.reserve(array.Size());
    // One clip that does not read throws and so ends the reading of the whole archive.
    for (auto const& clip : array.GetArray())
        list.push_back(ClipboardItem::fromJSON(clip));
    auto created = readDate(requiredMember(object, "createdAt", what), "createdAt", what);
    auto modified = readDate(requiredMember(object, "modifiedAt", what), "modifiedAt", what);
    return std::make_shared<ClipSet>(Token {}, id, std::move(setName), std::move(list), std::move(created), std::move(modified));
}
