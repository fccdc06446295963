#include "store/ClipboardStore.h"

#include "platform/FileSystem.h"
#include "store/PrettyJSONWriter.h"
#include "store/Sha256.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstring>

namespace {

constexpr auto historyFileName = "ClipHistory.json";
constexpr auto metadataFileName = "metadata.json";
constexpr auto clipSetsFolderName = "ClipSets";
// Seconds from the Unix epoch to 2001-01-01T00:00:00Z, the metadata's reference date.
constexpr double referenceDateOffset = 978307200.0;

// Iterative, so that deep nesting in a hostile file cannot exhaust the stack.
constexpr unsigned parseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

template<class Write>
void streamJSON(ClipboardStore::ContentSink const& sink, Write const& write)
{
    PrettyJSONWriter writer(sink);
    write(writer);
    if (!writer.IsComplete())
        throw SavedFormError(QStringLiteral("The JSON writer could not complete the file"));
    writer.finish();
}

rapidjson::Document parsed(QByteArray& bytes, char const* what)
{
    // A NUL would end an in-place parse early and hide what follows it.
    if (std::memchr(bytes.constData(), 0, std::size_t(bytes.size())))
        throw SavedFormError(QStringLiteral("%1: not valid JSON (a NUL byte)").arg(QLatin1String(what)));
    rapidjson::Document document;
    document.ParseInsitu<parseFlags>(bytes.data());
    if (document.HasParseError())
        throw SavedFormError(QStringLiteral("%1: not valid JSON (%2 at byte %3)")
                                 .arg(QLatin1String(what), QString::fromUtf8(rapidjson::GetParseError_En(document.GetParseError())))
                                 .arg(document.GetErrorOffset()));
    return document;
}

} // namespace

QString ClipboardStore::storeFolderURL() const
{
    return m_applicationSupportFolder() + QStringLiteral("/BrimvaleOrlune");
}

// Every saved file's path is made here.
QString ClipboardStore::savedFileURL(QString const& relativePath) const
{
    return storeFolderURL() + QLatin1Char('/') + relativePath;
}

QString ClipboardStore::historyFileURL() const
{
    return savedFileURL(QLatin1String(historyFileName));
}

QString ClipboardStore::metadataFileURL() const
{
    return savedFileURL(QLatin1String(metadataFileName));
}

QString ClipboardStore::archiveFileURL(QString const& fileName) const
{
    return savedFileURL(QLatin1String(clipSetsFolderName) + QLatin1Char('/') + fileName);
}

QString ClipboardStore::defaultArchiveFileName(QUuid const& id)
{
    return QString::fromLatin1(SavedForm::uuidText(id)) + QStringLiteral(".json");
}

ClipboardStore::Content ClipboardStore::historyContent(Clips clips)
{
    return [clips = std::move(clips)](ContentSink const& sink) {
        streamJSON(sink, [&](auto& writer) {
            writer.StartArray();
            for (auto const& clip : clips)
                clip->writeJSON(writer);
            writer.EndArray();
        });
    };
}

ClipboardStore::Content ClipboardStore::clipSetContent(ClipSet const& clipSet)
{
    return [&clipSet](ContentSink const& sink) { streamJSON(sink, [&](auto& writer) { clipSet.writeJSON(writer); }); };
}

QByteArray ClipboardStore::bytesOf(Content const& content)
{
    QByteArray bytes;
    content([&](char const* data, std::size_t size) { bytes.append(data, qsizetype(size)); });
    return bytes;
}

QString ClipboardStore::digestOf(Content const& content)
{
    Sha256 hash;
    content([&](char const* data, std::size_t size) { hash.update(data, size); });
    return hash.hexDigest();
}

QByteArray ClipboardStore::encodeHistory(Clips const& clips)
{
    return bytesOf(historyContent(clips));
}

QByteArray ClipboardStore::encodeClipSet(ClipSet const& clipSet)
{
    return bytesOf(clipSetContent(clipSet));
}

QByteArray ClipboardStore::encodeMetadata(Metadata const& metadata)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("activeClipSetName");
    SavedForm::writeString(writer, metadata.activeClipSetName);
    writer.Key("lastSaved");
    writer.Double(double(metadata.lastSaved.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset);
    writer.EndObject();
    if (!writer.IsComplete())
        throw SavedFormError(QStringLiteral("The JSON writer could not complete the metadata"));
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

ClipboardStore::Clips ClipboardStore::readHistory(QByteArray bytes)
{
    auto document = parsed(bytes, historyFileName);
    if (!document.IsArray())
        throw SavedFormError(QStringLiteral("ClipHistory.json: not a JSON array"));
    Clips clips;
    clips.reserve(document.Size());
    for (auto const& element : document.GetArray())
        clips.push_back(ClipboardItem::fromJSON(element));
    return clips;
}

std::shared_ptr<ClipSet> ClipboardStore::readClipSet(QByteArray bytes)
{
    auto document = parsed(bytes, "archive");
    return ClipSet::fromJSON(document);
}

ClipboardStore::Metadata ClipboardStore::readMetadata(QByteArray bytes)
{
    auto document = parsed(bytes, metadataFileName);
    SavedForm::requireObject(document, metadataFileName);
    Metadata metadata;
    metadata.activeClipSetName = SavedForm::readString(SavedForm::requiredMember(document, "activeClipSetName", metadataFileName),
        "activeClipSetName", metadataFileName);
    auto const& lastSaved = SavedForm::requiredMember(document, "lastSaved", metadataFileName);
    if (!lastSaved.IsNumber() || !std::isfinite(lastSaved.GetDouble()))
        throw SavedFormError(QStringLiteral("metadata.json: \"lastSaved\" is not a number"));
    auto seconds = lastSaved.GetDouble() + referenceDateOffset;
    metadata.lastSaved = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    return metadata;
}

ClipboardStore::ArchiveIdentity ClipboardStore::readIdentity(QByteArray bytes)
{
    auto document = parsed(bytes, "archive");
    SavedForm::requireObject(document, "archive");
    return {SavedForm::readUUID(SavedForm::requiredMember(document, "id", "archive"), "id", "archive")};
}

QString ClipboardStore::readArchiveIdentity(QUuid const& archiveID, QString const& fileName)
{
    auto folder = attributesIfExists(savedFileURL(QLatin1String(clipSetsFolderName)), m_fileSystem);
    if (!folder || folder->type != FileType::directory)
        throw ArchiveNameError(ArchiveNameError::changed);
    auto url = archiveFileURL(fileName);
    auto file = attributesIfExists(url, m_fileSystem);
    if (!file || file->type != FileType::regular)
        throw ArchiveNameError(ArchiveNameError::changed);
    if (readIdentity(readWholeFile(url, m_fileSystem)).id != archiveID)
        throw ArchiveNameError(ArchiveNameError::changed);
    return url;
}

QString ClipboardStore::localizedDescription(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (SavedFormError const& e) {
        return e.description();
    } catch (std::exception const& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

QString ClipboardStore::plainDescription(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (ArchiveNameError const& e) {
        switch (e.which()) {
        case ArchiveNameError::invalid:
            return QStringLiteral("ArchiveNameError.invalid");
        case ArchiveNameError::duplicate:
            return QStringLiteral("ArchiveNameError.duplicate");
        case ArchiveNameError::changed:
            return QStringLiteral("ArchiveNameError.changed");
        }
    } catch (StartupHistoryBackup::Failure const& e) {
        return e.which() == StartupHistoryBackup::Failure::unsupportedPath ? QStringLiteral("Failure.unsupportedPath")
                                                                          : QStringLiteral("Failure.changedOrIncomplete");
    } catch (...) {
    }
    return localizedDescription(error);
}
