#include "store/HistoryStream.h"

#include "model/SavedForm.h"
#include "platform/FileSystem.h"
#include "store/ParsedJSON.h"

#include <algorithm>
#include <system_error>

namespace {

constexpr auto historyFileName = "ClipHistory.json";
// Shorter files are read on the caller's thread alone: threads cost more than they save.
constexpr std::int64_t threadedFrom = 16 * 1024 * 1024;
// What the elements waiting or being read may hold at once; one is always let through.
constexpr std::int64_t bytesInFlightAtMost = 16 * 1024 * 1024;
// What buffers kept for the next elements may hold.
constexpr qsizetype spareBytesAtMost = 32 * 1024 * 1024;

// Room for `needed` bytes, and the parse's spare room after them. Big buffers ask for large
// pages: filling fresh memory is what a long history costs most.
void makeRoom(QByteArray& bytes, qsizetype needed)
{
    constexpr qsizetype largeFrom = 4 * 1024 * 1024;
    needed += ParsedJSON::parsingRoom();
    if (bytes.capacity() >= needed)
        return;
    bytes.reserve(std::max({bytes.capacity() * 2, needed, qsizetype(4096)}));
    if (bytes.capacity() >= largeFrom)
        adviseLargeBuffer(bytes.data() + bytes.size(), std::size_t(bytes.capacity() - bytes.size()));
}

// Two cores are left to the stream's reading and checking and to its hashing.
std::size_t readerCount()
{
    return std::max(3u, std::thread::hardware_concurrency()) - 2;
}

} // namespace

HistoryStream::HistoryStream(std::int64_t listedSize)
    : m_check(historyFileName)
    , m_threaded(listedSize >= threadedFrom)
{
    m_check.watchElements(this);
}

HistoryStream::~HistoryStream()
{
    stopReaders();
}

void HistoryStream::feed(char const* data, std::size_t size)
{
    m_piece = data;
    m_pieceAt = m_offset;
    m_check.feed(data, size);
    m_offset += size;
    if (m_inElement)
        copyUpTo(m_offset);
}

void HistoryStream::finish()
{
    m_check.finish();
}

ClipboardStore::Clips HistoryStream::takeClips()
{
    stopReaders();
    if (!m_check.rootIsArray())
        throw SavedFormError(QStringLiteral("ClipHistory.json: not a JSON array"));
    // As when the whole file is parsed first and its clips read after: text that is not
    // JSON anywhere comes before a clip that does not read.
    if (m_badJSON)
        std::rethrow_exception(m_badJSON);
    if (m_badClip)
        std::rethrow_exception(m_badClip);
    return std::move(m_clips);
}

void HistoryStream::elementStarts(std::uint64_t offset)
{
    m_inElement = true;
    m_copiedTo = offset;
    m_element = Element{m_count++, offset, QByteArray()};
    {
        // Past an element that is not JSON, nothing read can change the outcome.
        std::lock_guard lock(m_mutex);
        m_skipping = m_firstBadJSON != SIZE_MAX;
    }
    if (!m_skipping)
        m_element.bytes = spareBuffer();
}

// The roomiest buffer already filled once: a long element then rarely grows, and never into
// fresh memory.
QByteArray HistoryStream::spareBuffer()
{
    std::lock_guard lock(m_mutex);
    if (m_spareBuffers.empty())
        return QByteArray();
    auto roomiest = std::max_element(m_spareBuffers.begin(), m_spareBuffers.end(),
        [](QByteArray const& a, QByteArray const& b) { return a.capacity() < b.capacity(); });
    auto buffer = std::move(*roomiest);
    m_spareBuffers.erase(roomiest);
    m_spareBytes -= buffer.capacity();
    return buffer;
}

void HistoryStream::copyUpTo(std::uint64_t end)
{
    if (m_skipping || end <= m_copiedTo)
        return;
    auto n = qsizetype(end - m_copiedTo);
    auto& bytes = m_element.bytes;
    // Room for the in-place parse is made as the element grows, not by a copy at its end.
    makeRoom(bytes, bytes.size() + n);
    bytes.append(m_piece + (m_copiedTo - m_pieceAt), n);
    m_copiedTo = end;
}

void HistoryStream::elementEnds(std::uint64_t end)
{
    copyUpTo(end);
    m_inElement = false;
    if (m_skipping)
        return;
    dispatch(std::move(m_element));
}

void HistoryStream::dispatch(Element element)
{
    std::unique_lock lock(m_mutex);
    m_clips.resize(element.index + 1);
    if (m_threaded && m_readers.empty()) {
        for (std::size_t i = 0; i < readerCount(); ++i) {
            try {
                m_readers.emplace_back([this] { readInTurn(); });
            } catch (std::system_error const&) {
                break;
            }
        }
        m_threaded = !m_readers.empty();
    }
    if (!m_threaded) {
        lock.unlock();
        read(element);
        return;
    }
    auto size = std::int64_t(element.bytes.size());
    m_changed.wait(lock, [&] { return m_bytesInFlight == 0 || m_bytesInFlight + size <= bytesInFlightAtMost; });
    m_bytesInFlight += size;
    m_queue.push_back(std::move(element));
    m_changed.notify_all();
}

void HistoryStream::read(Element& element)
{
    std::shared_ptr<ClipboardItem> clip;
    std::exception_ptr badJSON, badClip;
    try {
        ParsedJSON parsed(element.bytes, historyFileName, ParsedJSON::CheckedPiece{element.at});
        bool wanted;
        {
            std::lock_guard lock(m_mutex);
            wanted = element.index < m_firstBadClip;
        }
        if (wanted) {
            try {
                clip = ClipboardItem::fromJSON(parsed.root());
            } catch (...) {
                badClip = std::current_exception();
            }
        }
    } catch (...) {
        badJSON = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    if (m_spareBytes + element.bytes.capacity() <= spareBytesAtMost) {
        element.bytes.truncate(0);
        m_spareBytes += element.bytes.capacity();
        m_spareBuffers.push_back(std::move(element.bytes));
    }
    element.bytes = QByteArray();
    if (badJSON && element.index < m_firstBadJSON) {
        m_firstBadJSON = element.index;
        m_badJSON = badJSON;
    }
    if (badClip && element.index < m_firstBadClip) {
        m_firstBadClip = element.index;
        m_badClip = badClip;
    }
    m_clips[element.index] = std::move(clip);
}

void HistoryStream::readInTurn()
{
    for (;;) {
        Element element;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                return;
            element = std::move(m_queue.front());
            m_queue.pop_front();
        }
        auto size = std::int64_t(element.bytes.size());
        read(element);
        {
            std::lock_guard lock(m_mutex);
            m_bytesInFlight -= size;
        }
        m_changed.notify_all();
    }
}

// The readers take what is queued before they stop.
void HistoryStream::stopReaders()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& reader : m_readers)
        reader.join();
    m_readers.clear();
}
