#include "store/ClipboardStore.h"

#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "store/EncodedHistory.h"
#include "store/HistoryReading.h"
#include "store/ParsedJSON.h"
#include "store/PrettyJSONWriter.h"
#include "store/Sha256.h"
#include "store/StreamDigest.h"

#include <QFileInfo>
#include <QStringList>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr auto historyFileName = "ClipHistory.json";
constexpr auto metadataFileName = "metadata.json";
constexpr auto clipSetsFolderName = "ClipSets";
// Seconds from the Unix epoch to 2001-01-01T00:00:00Z, the metadata's reference date.
constexpr double referenceDateOffset = 978307200.0;

template<class Write>
void streamJSON(ClipboardStore::ContentSink const& sink, Write const& write)
{
    PrettyJSONWriter writer(sink);
    write(writer);
    if (!writer.IsComplete())
        throw SavedFormError(QStringLiteral("The JSON writer could not complete the file"));
    writer.finish();
}

// The digest of a stream that is expected to repeat bytes whose digest is already known.
// While the two agree nothing is hashed; at the first chunk that differs, the agreed part
// (the same bytes in both) is hashed, then everything after it.
class RepeatDigest {
public:
    RepeatDigest(QByteArray const& original, QString const& originalDigest)
        : m_original(original)
        , m_originalDigest(originalDigest)
        , m_diverged(originalDigest.isEmpty())
    {
    }

    void update(char const* data, std::size_t size)
    {
        if (!m_diverged) {
            auto left = std::size_t(m_original.size()) - m_matched;
            if (size <= left && std::memcmp(m_original.constData() + m_matched, data, size) == 0) {
                m_matched += size;
                return;
            }
            diverge();
        }
        m_hash.update(data, size);
    }

    QString hexDigest()
    {
        if (!m_diverged && m_matched == std::size_t(m_original.size()))
            return m_originalDigest;
        if (!m_diverged)
            diverge();
        return m_hash.hexDigest();
    }

private:
    void diverge()
    {
        m_diverged = true;
        m_hash.update(m_original.constData(), m_matched);
    }

    QByteArray const& m_original;
    QString m_originalDigest;
    bool m_diverged;
    std::size_t m_matched = 0;
    StreamDigest m_hash;
};

using ClipConsumer = std::function<void(ClipboardItem const&)>;

// Reading a clip is mostly Base64 and fresh memory, and clips do not depend on each other,
// so a big history is read by several threads, each taking the next clip not yet taken:
// clips become ready nearly in the file's order, and `consume` (on the calling thread, in
// the file's order) follows closely. The first failing clip in the file's order decides
// the error, as in a reading from the start: every clip before it has been taken.
ClipboardStore::Clips readClips(rapidjson::Value const& array, std::size_t fileBytes, ClipConsumer const& consume)
{
    // Two cores are left to the consumer and the digest's hashing thread.
    constexpr std::size_t bytesPerThread = 8 * 1024 * 1024;
    constexpr std::size_t clipsPerThread = 16;
    std::size_t count = array.Size();
    std::size_t threads = std::min<std::size_t>({std::max(3u, std::thread::hardware_concurrency()) - 2,
        fileBytes / bytesPerThread, count / clipsPerThread});
    ClipboardStore::Clips clips(count);
    if (threads < 2) {
        for (std::size_t i = 0; i < count; ++i) {
            clips[i] = ClipboardItem::fromJSON(array[rapidjson::SizeType(i)]);
            if (consume)
                consume(*clips[i]);
        }
        return clips;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> ready(count, false);
    std::size_t next = 0;
    std::size_t firstFailure = count;
    std::exception_ptr failure;
    bool stop = false;
    auto readClipsInTurn = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard lock(mutex);
                if (stop || next >= count || next > firstFailure)
                    return;
                i = next++;
            }
            try {
                clips[i] = ClipboardItem::fromJSON(array[rapidjson::SizeType(i)]);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (i < firstFailure) {
                    firstFailure = i;
                    failure = std::current_exception();
                }
                changed.notify_all();
                continue;
            }
            std::lock_guard lock(mutex);
            ready[i] = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(readClipsInTurn);
        } catch (std::system_error const&) {
            break; // the threads started, or this one below, read everything
        } catch (std::bad_alloc const&) {
            break;
        }
    }
    if (workers.empty())
        readClipsInTurn();

    std::exception_ptr consumeError;
    std::size_t consumedUpTo = count;
    if (consume) {
        for (std::size_t i = 0; i < count; ++i) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return ready[i] || firstFailure <= i; });
                if (!ready[i])
                    break;
            }
            try {
                consume(*clips[i]);
            } catch (...) {
                consumeError = std::current_exception();
                consumedUpTo = i;
                std::lock_guard lock(mutex);
                stop = true;
                break;
            }
        }
    }
    for (auto& worker : workers)
        worker.join();
    if (firstFailure < consumedUpTo)
        std::rethrow_exception(failure);
    if (consumeError)
        std::rethrow_exception(consumeError);
    return clips;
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
    StreamDigest hash;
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
    ParsedJSON parsed(bytes, historyFileName);
    if (!parsed.root().IsArray())
        throw SavedFormError(QStringLiteral("ClipHistory.json: not a JSON array"));
    return readClips(parsed.root(), std::size_t(bytes.size()), {});
}

namespace {

// The first byte of a clip's text in an in-place parse: its first key.
char const* startOf(rapidjson::Value const& clip)
{
    return clip.IsObject() && clip.MemberBegin() != clip.MemberEnd() ? clip.MemberBegin()->name.GetString() : nullptr;
}

// Gives back to the system the whole pages of [from, to) of a file read whole: parsed in
// place, the part before the clips still to be read is never looked at again.
void releaseRead(char const* from, char const* to)
{
    auto pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    auto begin = (reinterpret_cast<std::uintptr_t>(from) + pageSize - 1) & ~(pageSize - 1);
    auto end = reinterpret_cast<std::uintptr_t>(to) & ~(pageSize - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

} // namespace

ClipboardStore::Clips readHistoryDigesting(QByteArray bytes, QString const& bytesDigest, QString* digest)
{
    // The encoding is compared with the file rather than hashed when a copy of the file is
    // cheap next to hashing it; otherwise the file is parsed where it is, with no copy, and
    // the part already read is released as the clips are read.
    constexpr qsizetype comparedFrom = 16 * 1024 * 1024;
    constexpr qsizetype comparedUpTo = 256 * 1024 * 1024;
    bool compare = digest && !bytesDigest.isEmpty() && bytes.size() >= comparedFrom && bytes.size() <= comparedUpTo;
    QByteArray const original = compare ? bytes : QByteArray();
    ParsedJSON parsed(bytes, historyFileName);
    if (!parsed.root().IsArray())
        throw SavedFormError(QStringLiteral("ClipHistory.json: not a JSON array"));
    auto const& array = parsed.root();
    // The same bytes as ClipboardStore::historyContent, made of each clip's piece as it is read.
    RepeatDigest hash(original, compare ? bytesDigest : QString());
    std::size_t next = 0;
    auto const* released = compare ? nullptr : bytes.constData();
    if (digest)
        hash.update("[", 1);
    auto clips = readClips(array, std::size_t(bytes.size()), [&](ClipboardItem const& clip) {
        if (digest) {
            if (next > 0)
                hash.update(",", 1);
            for (auto const& part : EncodedHistory::encode(clip))
                hash.update(part.constData(), std::size_t(part.size()));
        }
        ++next;
        if (released && next < array.Size()) {
            if (auto const* start = startOf(array[rapidjson::SizeType(next)]); start > released) {
                releaseRead(released, start);
                released = start;
            }
        }
    });
    if (digest) {
        hash.update(clips.empty() ? "]" : "\n]", clips.empty() ? 1 : 2);
        *digest = hash.hexDigest();
    }
    return clips;
}

std::shared_ptr<ClipSet> ClipboardStore::readClipSet(QByteArray bytes)
{
    ParsedJSON parsed(bytes, "archive");
    return ClipSet::fromJSON(parsed.root());
}

ClipboardStore::Metadata ClipboardStore::readMetadata(QByteArray bytes)
{
    ParsedJSON parsed(bytes, metadataFileName);
    auto const& document = parsed.root();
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
    ParsedJSON parsed(bytes, "archive");
    SavedForm::requireObject(parsed.root(), "archive");
    return {SavedForm::readUUID(SavedForm::requiredMember(parsed.root(), "id", "archive"), "id", "archive")};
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

// Saved clips are private: a folder of ours that others may enter loses their access. Only
// after a successful open, so a start that was refused (a start-up gate declined or failed)
// leaves every folder as it was.
void ClipboardStore::tightenOwnFolders(Input const& input)
{
    QStringList folders {storeFolderURL(), savedFileURL(QLatin1String(clipSetsFolderName))};
    if (input.receipt)
        folders << QFileInfo(input.receipt->directory).path();
    for (auto const& folder : folders) {
        if (auto error = tightenOwnFolder(folder)) {
            std::printf("⚠️ %s\n", qUtf8Printable(*error));
            std::fflush(stdout);
        }
    }
}

QString ClipboardStore::localizedDescription(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (SavedFormError const& e) {
        return e.description();
    } catch (std::bad_alloc const&) {
        return QStringLiteral("Orlune ran out of memory before it could finish. This is no sign of damage to the saved clips.");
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
