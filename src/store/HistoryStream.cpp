#include "store/HistoryStream.h"

#include "model/SavedForm.h"
#include "platform/FileSystem.h"
#include "store/ParsedJSON.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

constexpr auto historyFileName = "ClipHistory.json";
// Shorter files are read on the caller's thread alone: threads cost more than they save.
constexpr std::int64_t threadedFrom = 16 * 1024 * 1024;
// What the elements waiting or being read may hold at once; one is always let through.
constexpr std::int64_t bytesInFlightAtMost = 16 * 1024 * 1024;
// What buffers kept for the next elements may hold.
constexpr qsizetype spareBytesAtMost = 32 * 1024 * 1024;
// A Base64 value this long is decoded as it streams past, on the stream's thread, rather
// than held whole as text until its clip is read; shorter ones are read with their clip.
constexpr qsizetype decodedFrom = 4 * 1024 * 1024;
// The room set aside at once for a value decoded as it streams; a longer one grows in place.
constexpr std::int64_t decodedRoomAtMost = 256 * 1024 * 1024;

// Room for `needed` bytes. Big buffers ask for large pages: filling fresh memory is what a
// long history costs most.
void grow(QByteArray& bytes, qsizetype needed)
{
    constexpr qsizetype largeFrom = 4 * 1024 * 1024;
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

bool hasPadding(std::string_view group)
{
    return group.find('=') != std::string_view::npos;
}

} // namespace

// Base64 text decoded piece by piece as it arrives, to the bytes SavedForm::parseBase64
// makes of the whole text and on the same terms. Only whole groups without padding are
// decoded before the end, so the text taken is always known again from what was decoded.
class HistoryStream::Base64Stream {
public:
    // Room for the bytes expected at most: growing by steps would copy a big value, and
    // room never filled costs no memory.
    explicit Base64Stream(qsizetype expectedAtMost) { grow(m_bytes, expectedAtMost); }

    // False, taking nothing, when the text so far cannot be the start of Base64 text.
    bool add(char const* data, std::size_t size)
    {
        if (size == 0)
            return true;
        if (m_padded)
            return false;
        std::string_view rest(data, size);
        // The letters held from before, made a whole group by the first new ones.
        std::string first = m_held;
        auto fill = std::min(rest.size(), first.empty() ? std::size_t(0) : 4 - first.size());
        first.append(rest.substr(0, fill));
        rest.remove_prefix(fill);
        if (first.size() % 4 != 0) {
            m_held = std::move(first);
            m_textSize += size;
            return true;
        }
        auto whole = rest.substr(0, rest.size() / 4 * 4);
        auto tail = rest.substr(whole.size());
        // A group with padding can only be the text's last: it waits for the end.
        std::string padded;
        if (!whole.empty() && hasPadding(whole.substr(whole.size() - 4))) {
            padded = std::string(whole.substr(whole.size() - 4));
            whole.remove_suffix(4);
        } else if (whole.empty() && hasPadding(first)) {
            padded = std::move(first);
            first.clear();
        }
        if (!padded.empty() && !tail.empty())
            return false;
        auto before = m_bytes.size();
        if (!appendDecoded(first) || !appendDecoded(whole)) {
            m_bytes.truncate(before);
            return false;
        }
        m_padded = !padded.empty();
        m_held = m_padded ? std::move(padded) : std::string(tail);
        m_textSize += size;
        return true;
    }

    // The bytes, when the text ends where Base64 text may end; nothing, changing nothing, when not.
    std::optional<QByteArray> finish()
    {
        if (!m_held.empty()) {
            auto last = m_held.size() == 4 ? SavedForm::parseBase64(m_held) : std::nullopt;
            if (!last)
                return std::nullopt;
            m_bytes.append(*last);
            m_held.clear();
        }
        m_bytes.squeeze();
        return std::move(m_bytes);
    }

    // The text taken so far, exactly as it came.
    QByteArray text() const { return SavedForm::base64Text(m_bytes) + QByteArray::fromStdString(m_held); }
    std::uint64_t textSize() const { return m_textSize; }

private:
    // Whole groups without padding, decoded where they go: padding may only end the whole
    // text, and a letter "=" here is refused as any letter outside the alphabet.
    bool appendDecoded(std::string_view groups)
    {
        auto at = m_bytes.size();
        grow(m_bytes, at + qsizetype(groups.size() / 4 * 3));
        m_bytes.resize(at + qsizetype(groups.size() / 4 * 3));
        populateLargeBuffer(m_bytes.data() + at, groups.size() / 4 * 3);
        return SavedForm::decodeBase64Groups(groups, m_bytes.data() + at);
    }

    QByteArray m_bytes;
    std::string m_held;
    bool m_padded = false;
    std::uint64_t m_textSize = 0;
};

HistoryStream::HistoryStream(std::int64_t listedSize, ClipRead clipRead)
    : m_check(historyFileName)
    , m_listedSize(listedSize)
    , m_clipRead(std::move(clipRead))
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
    m_before.append(data + size - std::min<std::size_t>(size, 3), std::min<std::size_t>(size, 3));
    m_before.erase(0, m_before.size() - std::min<std::size_t>(m_before.size(), 3));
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
    m_element = Element{m_count++, offset, QByteArray(), {}, {}};
    m_nameAt = -1;
    m_member = Member::other;
    m_entryNamed = false;
    m_base64At = -1;
    m_base64.reset();
    {
        // Past an element that is not JSON, nothing read can change the outcome.
        std::lock_guard lock(m_mutex);
        m_skipping = m_firstBadJSON != SIZE_MAX;
    }
    if (m_skipping)
        return;
    m_element.bytes = spareBuffer();
    // The line break and indent the encoder writes before an element belong to it.
    auto inPiece = std::min<std::uint64_t>(offset - m_pieceAt, 3);
    auto lead = m_before.substr(m_before.size() - std::min<std::size_t>(m_before.size(), 3 - inPiece))
        + std::string(m_piece + (offset - m_pieceAt - inPiece), inPiece);
    m_examining.emplace(lead, std::int64_t(offset));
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

// The values that may hold long Base64 text are the clip's thumbnail and its pasteboard
// entries; a name is told apart only as the writer writes it, without escapes.
void HistoryStream::stringStarts(std::uint64_t offset, bool isName, std::size_t depth)
{
    if (m_skipping)
        return;
    if (isName) {
        if (depth == 1) {
            copyUpTo(offset + 1);
            m_nameAt = m_element.bytes.size();
        }
        m_entryNamed = depth == 2;
        return;
    }
    bool base64 = depth == 1 ? m_member == Member::thumbnailData : m_member == Member::pasteboardData && m_entryNamed;
    m_entryNamed = false;
    if (!base64)
        return;
    copyUpTo(offset + 1);
    m_base64At = m_element.bytes.size();
}

void HistoryStream::stringEnds(std::uint64_t end)
{
    if (m_skipping)
        return;
    if (m_nameAt >= 0) {
        copyUpTo(end - 1);
        auto name = QByteArrayView(m_element.bytes).sliced(m_nameAt);
        m_member = name == "pasteboardData" ? Member::pasteboardData : name == "thumbnailData" ? Member::thumbnailData : Member::other;
        m_nameAt = -1;
    } else if (m_base64At >= 0) {
        copyUpTo(end - 1);
        if (m_examining)
            m_examining->base64Ends();
        if (m_base64)
            endDecoding();
        m_base64At = -1;
    }
}

// Every byte of an element passes here once, in the file's order and before anything of it
// is decoded (none once an element that is not JSON stops the copying): the place to look
// at an element as the file holds it.
void HistoryStream::copyUpTo(std::uint64_t end)
{
    if (m_skipping || end <= m_copiedTo)
        return;
    auto const* data = m_piece + (m_copiedTo - m_pieceAt);
    auto n = qsizetype(end - m_copiedTo);
    m_copiedTo = end;
    if (m_examining)
        m_examining->feed(data, std::size_t(n), m_base64At >= 0);
    if (m_base64) {
        if (m_base64->add(data, std::size_t(n)))
            return;
        giveBackText();
    }
    append(data, n);
    if (m_base64At >= 0 && !m_base64 && m_element.bytes.size() - m_base64At >= decodedFrom)
        startDecoding();
}

void HistoryStream::append(char const* data, qsizetype size)
{
    auto& bytes = m_element.bytes;
    // Room for the in-place parse is made as the element grows, not by a copy at its end.
    grow(bytes, bytes.size() + size + ParsedJSON::parsingRoom());
    bytes.append(data, size);
}

// The value's text so far goes to a decoder, which takes the rest as it comes; text that
// is not Base64 stays as it is, for the clip's reader to refuse in its own words.
void HistoryStream::startDecoding()
{
    auto text = QByteArrayView(m_element.bytes).sliced(m_base64At);
    // The value cannot be longer than the rest of the file from where it began.
    auto textAtMost = std::max<std::int64_t>(m_listedSize - std::int64_t(m_copiedTo) + text.size(), text.size());
    auto decoder = std::make_unique<Base64Stream>(qsizetype(std::min(textAtMost / 4 * 3 + 3, decodedRoomAtMost)));
    if (!decoder->add(text.data(), std::size_t(text.size()))) {
        m_base64At = -1;
        return;
    }
    // The element's bytes are no longer all held: they are hashed as they pass.
    if (m_examining)
        m_examining->hashAsItPasses({m_element.bytes.constData(), std::size_t(m_element.bytes.size())});
    m_element.bytes.truncate(m_base64At);
    m_base64 = std::move(decoder);
}

void HistoryStream::endDecoding()
{
    auto textSize = m_base64->textSize();
    auto bytes = m_base64->finish();
    if (!bytes) {
        giveBackText();
        return;
    }
    m_element.decoded.push_back(Decoded{m_base64At, textSize, std::move(*bytes)});
    m_base64.reset();
}

void HistoryStream::giveBackText()
{
    auto text = m_base64->text();
    m_base64.reset();
    m_base64At = -1;
    append(text.constData(), text.size());
}

void HistoryStream::elementEnds(std::uint64_t end)
{
    copyUpTo(end);
    m_inElement = false;
    if (m_skipping)
        return;
    if (m_examining)
        m_element.examined = m_examining->finish();
    m_examining.reset();
    dispatch(std::move(m_element));
}

void HistoryStream::dispatch(Element element)
{
    std::unique_lock lock(m_mutex);
    m_clips.resize(element.index + 1);
    m_placements.resize(element.index + 1);
    if (m_threaded && m_readers.empty()) {
        for (std::size_t i = 0; i < readerCount(); ++i) {
            try {
                m_readers.emplace_back([this] { readInTurn(); });
            } catch (std::system_error const&) {
                break;
            } catch (std::bad_alloc const&) {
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

// The leftOut list of the element's parse: where its decoded values' text was.
ParsedJSON::CheckedPiece HistoryStream::checkedPiece(Element const& element)
{
    ParsedJSON::CheckedPiece piece{element.at};
    for (auto const& decoded : element.decoded)
        piece.leftOut.emplace_back(std::size_t(decoded.at), decoded.textSize);
    return piece;
}

// The decoded values go where ClipboardItem::fromJSON put what it read of their empty text:
// the first thumbnail, the first pasteboard data and in it the last entry of each type. A
// value is known by where its text lies in the element, as the in-place parse leaves it.
void HistoryStream::takeDecoded(ClipboardItem& clip, rapidjson::Value const& object, Element& element)
{
    auto decodedFor = [&](rapidjson::Value const& value) -> QByteArray* {
        if (!value.IsString())
            return nullptr;
        auto at = value.GetString() - element.bytes.constData();
        for (auto& decoded : element.decoded)
            if (decoded.at == at)
                return &decoded.bytes;
        return nullptr;
    };
    if (auto entries = object.FindMember("pasteboardData"); entries != object.MemberEnd() && entries->value.IsObject()) {
        std::map<QString, QByteArray*> lastOfType;
        for (auto it = entries->value.MemberBegin(); it != entries->value.MemberEnd(); ++it)
            lastOfType[QString::fromUtf8(it->name.GetString(), it->name.GetStringLength())] = decodedFor(it->value);
        for (auto& [type, bytes] : lastOfType)
            if (bytes)
                clip.pasteboardData[type] = std::move(*bytes);
    }
    if (auto thumbnail = object.FindMember("thumbnailData"); thumbnail != object.MemberEnd())
        if (auto* bytes = decodedFor(thumbnail->value))
            clip.thumbnailData = std::move(*bytes);
}

// Runs on a reader thread too, where nothing may escape: running out of memory is the
// element's error like any other.
void HistoryStream::read(Element& element)
{
    std::shared_ptr<ClipboardItem> clip;
    std::optional<EncodedHistory::Placement> placement;
    std::exception_ptr badJSON, badClip;
    // Hashed here, beside the other readers, rather than as the bytes pass on the stream's
    // thread; before the parse, which changes them in place.
    try {
        if (element.examined.needsDigest())
            element.examined.takeDigest({element.bytes.constData(), std::size_t(element.bytes.size())});
    } catch (std::exception const&) {
        // Without its digest the clip is not placed, and so encoded by the next save.
    }
    try {
        ParsedJSON parsed(element.bytes, historyFileName, checkedPiece(element));
        bool wanted;
        {
            std::lock_guard lock(m_mutex);
            wanted = element.index < m_firstBadClip;
        }
        if (wanted) {
            try {
                clip = ClipboardItem::fromJSON(parsed.root());
                if (!element.decoded.empty())
                    takeDecoded(*clip, parsed.root(), element);
                if (m_clipRead)
                    m_clipRead(*clip);
            } catch (...) {
                clip.reset();
                badClip = std::current_exception();
            }
            try {
                if (clip)
                    placement = element.examined.placementFor(*clip);
            } catch (std::exception const&) {
                // Out of memory: the clip is encoded by the next save instead.
            }
        }
    } catch (...) {
        badJSON = std::current_exception();
    }
    element.decoded.clear();
    std::lock_guard lock(m_mutex);
    keepBuffer(element.bytes);
    if (badJSON && element.index < m_firstBadJSON) {
        m_firstBadJSON = element.index;
        m_badJSON = badJSON;
    }
    if (badClip && element.index < m_firstBadClip) {
        m_firstBadClip = element.index;
        m_badClip = badClip;
    }
    m_clips[element.index] = std::move(clip);
    m_placements[element.index] = std::move(placement);
}

// With the lock held. A buffer that cannot be kept is let go.
void HistoryStream::keepBuffer(QByteArray& bytes)
{
    auto buffer = std::exchange(bytes, QByteArray());
    if (m_spareBytes + buffer.capacity() > spareBytesAtMost)
        return;
    buffer.truncate(0);
    try {
        m_spareBuffers.push_back(std::move(buffer));
    } catch (std::bad_alloc const&) {
        return;
    }
    m_spareBytes += m_spareBuffers.back().capacity();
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
