#pragma once

#include "model/SavedForm.h"
#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Type identifier -> the complete bytes the pasteboard gave for it.
using PasteboardData = std::map<QString, QByteArray>;

// One clip: everything a pasteboard offered at one moment. Shared by identity between the
// history, the archives and the views, and changed in place.
class ClipboardItem {
    struct Token {};

public:
    // Everything the pasteboard offers now; nullptr when it offers no type with data.
    static std::shared_ptr<ClipboardItem> capture(Pasteboard&);
    // A clip of the entries one owner gave, in its order (a type named twice keeps the later
    // bytes); nullptr when there is none or every one is empty.
    static std::shared_ptr<ClipboardItem> capture(std::vector<std::pair<QString, QByteArray>> entries);
    // A new clip (new id, no slot, unlocked, created now) with the hash of the given contents.
    static std::shared_ptr<ClipboardItem> create(PasteboardData, QString menuTitle, std::optional<QByteArray> thumbnailData);
    // A clip read back from storage, keeping its id, hash and date; the other fields are set after.
    static std::shared_ptr<ClipboardItem> restore(QUuid id, PasteboardData, QString menuTitle, std::optional<QByteArray> thumbnailData,
        std::int64_t contentHash, QDateTime createdAt);

    ClipboardItem(Token, QUuid id, PasteboardData, QString menuTitle, std::optional<QByteArray> thumbnailData,
        std::int64_t contentHash, QDateTime createdAt);
    ClipboardItem(ClipboardItem const&) = delete;
    ClipboardItem& operator=(ClipboardItem const&) = delete;

    QUuid id() const { return m_id; }

    PasteboardData pasteboardData;
    QString menuTitle;
    std::optional<QByteArray> thumbnailData;
    std::int64_t hotkeyID = -1;
    bool isLocked = false;
    std::int64_t contentHash = 0;
    QDateTime createdAt;
    std::optional<QString> customName;

    // The plain-text entry as UTF-8; only without one, the RTF entry's text.
    std::optional<QString> plainText() const;
    // The plain-text entry alone, as UTF-8.
    std::optional<QString> pasteboardString() const;
    // The first text any entry gives: plain text, RTF, RTFD, HTML.
    std::optional<QString> bestPlainText() const;
    std::optional<QString> textForJoining() const { return bestPlainText(); }
    std::optional<QString> textForAppend() const { return bestPlainText(); }
    QString displayTitle() const;
    QStringList pasteboardTypes() const;

    static QStringList const& imageTypes();
    static bool isImageType(QString const& type);
    static std::optional<QImage> makeImage(PasteboardData const&);
    static std::int64_t computeContentHash(PasteboardData const&);
    // Trimmed, then cut to its first 200 user-perceived characters. Of a text that goes on past
    // its `open` end, that end is not trimmed and the cut is made only short of it: a cut at
    // the end gives the whole text back.
    enum class TitleEnd { closed, open };
    static QString titleFromText(QString const& text, TitleEnd = TitleEnd::closed);

    void writeToPasteboard(Pasteboard&, bool plainTextOnly) const;
    bool writeType(QString const& type, Pasteboard&) const;

    // Keys in sorted order; the pasteboard entries too.
    template<class Writer>
    void writeJSON(Writer&) const;
    // Throws SavedFormError when a required key is missing, has the wrong type or bad text.
    static std::shared_ptr<ClipboardItem> fromJSON(rapidjson::Value const&);

    // Whether an entry carries a picture that decodes; decided once for as long as the entries
    // are the same buffers.
    bool containsImage() const;
    // That answer when it is already decided for the entries as they are; nothing, and nothing
    // decoded, otherwise.
    std::optional<bool> knownToContainImage() const;
    // Decides it for a copy of a clip's entries (which shares their buffers), on any thread.
    static bool entriesContainImage(PasteboardData const& entries);
    // Keeps what was decided for such a copy, when the clip's entries are still those buffers.
    void rememberContainsImage(PasteboardData const& decidedFor, bool decodes) const;
    // The display title as far as it is known without decoding a picture: a clip whose
    // picture is not decided yet is titled as one without, so none is named a picture before
    // it decodes.
    QString knownDisplayTitle() const;

private:
    std::vector<std::pair<QByteArray, QByteArray const*>> sortedEntries() const;

    // Whether a picture decodes, for the entries as they were when it was decided.
    struct PictureMemo {
        struct Entry {
            QChar const* type;
            char const* bytes;
            qsizetype size;
            bool operator==(Entry const&) const = default;
        };
        std::vector<Entry> entries;
        bool decodes = false;
    };
    static std::vector<PictureMemo::Entry> pictureMemoEntries(PasteboardData const&);

    QUuid m_id;
    mutable std::optional<PictureMemo> m_pictureMemo;
};

inline bool operator==(ClipboardItem const& a, ClipboardItem const& b) { return a.id() == b.id(); }

// Hashes and compares clips (or pointers to them) by id alone, for sets and maps of clips.
struct ClipboardItemHash {
    using is_transparent = void;
    size_t operator()(ClipboardItem const& item) const { return qHash(item.id()); }
    size_t operator()(std::shared_ptr<ClipboardItem> const& item) const { return item ? qHash(item->id()) : 0; }
};
struct ClipboardItemEqual {
    using is_transparent = void;
    bool operator()(std::shared_ptr<ClipboardItem> const& a, std::shared_ptr<ClipboardItem> const& b) const
    {
        return a && b ? a->id() == b->id() : a == b;
    }
};

template<class Writer>
void ClipboardItem::writeJSON(Writer& writer) const
{
    writer.StartObject();
    writer.Key("contentHash");
    writer.Int64(contentHash);
    writer.Key("createdAt");
    SavedForm::writeDate(writer, createdAt);
    if (customName) {
        writer.Key("customName");
        SavedForm::writeString(writer, *customName);
    }
    writer.Key("hotkeyID");
    writer.Int64(hotkeyID);
    writer.Key("id");
    SavedForm::writeUUID(writer, m_id);
    writer.Key("isLocked");
    writer.Bool(isLocked);
    writer.Key("menuTitle");
    SavedForm::writeString(writer, menuTitle);
    writer.Key("pasteboardData");
    writer.StartObject();
    for (auto const& [type, bytes] : sortedEntries()) {
        writer.Key(type.constData(), static_cast<rapidjson::SizeType>(type.size()), true);
        SavedForm::writeBase64(writer, *bytes);
    }
    writer.EndObject();
    if (thumbnailData) {
        writer.Key("thumbnailData");
        SavedForm::writeBase64(writer, *thumbnailData);
    }
    writer.EndObject();
}
