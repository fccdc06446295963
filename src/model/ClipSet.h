#pragma once

#include "model/ClipboardItem.h"
#include "platform/Published.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

// A named archive; its clips are shared with the history by identity.
class ClipSet : public ObservableObject {
    struct Token {};

public:
    using Clips = std::vector<std::shared_ptr<ClipboardItem>>;

    // New id; created and modified now.
    static std::shared_ptr<ClipSet> create(QString name, Clips clips = {});

    ClipSet(Token, QUuid id, QString name, Clips clips, QDateTime createdAt, QDateTime modifiedAt);
    ClipSet(ClipSet const&) = delete;
    ClipSet& operator=(ClipSet const&) = delete;

    QUuid id() const { return m_id; }
    QDateTime createdAt() const { return m_createdAt; }

    Published<QString> name;
    Published<Clips> clips;
    Published<QDateTime> modifiedAt;

    // False, changing nothing, when the clip is absent or locked.
    bool removeClipUnlessLocked(QUuid const& clipID);
    // The removed clip, whatever its lock; nullptr (and no change) when absent.
    std::shared_ptr<ClipboardItem> removeClip(QUuid const& clipID);
    // The lowest archive slot no clip holds; -1 when all are held.
    std::int64_t nextFreeHotkeySlot() const;
    // Takes the other archive's clips (the same objects) and modification date.
    void takeContents(ClipSet const& other);

    // Keys in sorted order.
    template<class Writer>
    void writeJSON(Writer&) const;
    // Throws SavedFormError when a key is missing, has the wrong type or bad text, or a clip does not read.
    static std::shared_ptr<ClipSet> fromJSON(rapidjson::Value const&);

private:
    QUuid m_id;
    QDateTime m_createdAt;
};

template<class Writer>
void ClipSet::writeJSON(Writer& writer) const
{
    writer.StartObject();
    writer.Key("clips");
    writer.StartArray();
    for (auto const& clip : clips())
        clip->writeJSON(writer);
    writer.EndArray();
    writer.Key("createdAt");
    SavedForm::writeDate(writer, m_createdAt);
    writer.Key("id");
    SavedForm::writeUUID(writer, m_id);
    writer.Key("modifiedAt");
    SavedForm::writeDate(writer, modifiedAt());
    writer.Key("name");
    SavedForm::writeString(writer, name());
    writer.EndObject();
}
