#pragma once

#include "store/ClipboardStore.h"
#include "store/EncodedHistory.h"
#include "store/HistoryElement.h"
#include "store/ParsedJSON.h"
#include "store/StartupHistoryBackup.h"
#include "store/StreamingJSONCheck.h"

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A history file read as it streams past (ClipboardStore::readHistory's result and errors):
// the check sees every byte, and each clip's element is parsed and read on its own as soon as
// it is complete, by several threads for a long file. Nothing is held but the clips and the
// few elements in flight; a long Base64 value (a big picture or text) is decoded as it
// streams past, so that its clip is held once, as its bytes, and never beside its text.
class HistoryStream final : public StartupHistoryBackup::StreamedRead, private StreamingJSONCheck::ElementWatcher {
public:
    // What may be done to each clip as soon as it is read, on the thread that read it.
    using ClipRead = std::function<void(ClipboardItem&)>;

    // `listedSize` (the file's expected length) decides whether clips are read on threads.
    explicit HistoryStream(std::int64_t listedSize, ClipRead clipRead = {});
    ~HistoryStream() override;
    HistoryStream(HistoryStream const&) = delete;
    HistoryStream& operator=(HistoryStream const&) = delete;

    // A byte that cannot belong to such a file throws at once, and so does an end that
    // comes too early in finish().
    void feed(char const* data, std::size_t size) override;
    void finish() override;
    // The clips in the file's order, once the last ones are read; throws the reader's error
    // (a root that is not an array, or the first element in the file's order that is not a
    // clip), or std::bad_alloc when memory ran out before every clip was read.
    ClipboardStore::Clips takeClips();
    // After takeClips: for each clip, where the file holds exactly the encoder's bytes for it, if it does.
    std::vector<std::optional<EncodedHistory::Placement>> takePlacements() { return std::move(m_placements); }

private:
    class Base64Stream;

    // A value decoded as it streamed past: left in the element's bytes as an empty string
    // whose text begins at `at`, in place of `textSize` bytes of the file.
    struct Decoded {
        qsizetype at;
        std::uint64_t textSize;
        QByteArray bytes;
    };
    struct Element {
        std::size_t index = 0;
        std::uint64_t at = 0;
        QByteArray bytes;
        std::vector<Decoded> decoded;
        HistoryElement examined;
    };
    // The member of the element whose value is being read.
    enum class Member : std::uint8_t { other, pasteboardData, thumbnailData };

    void elementStarts(std::uint64_t offset) override;
    void elementEnds(std::uint64_t end) override;
    void stringStarts(std::uint64_t offset, bool isName, std::size_t depth) override;
    void stringEnds(std::uint64_t end) override;
    void copyUpTo(std::uint64_t end);
    void append(char const* data, qsizetype size);
    void startDecoding();
    void endDecoding();
    void giveBackText();
    QByteArray spareBuffer();
    void dispatch(Element element);
    static ParsedJSON::CheckedPiece checkedPiece(Element const& element);
    static void takeDecoded(ClipboardItem& clip, rapidjson::Value const& object, Element& element);
    void read(Element& element);
    void keepBuffer(QByteArray& bytes);
    void readInTurn();
    void stopReaders();

    StreamingJSONCheck m_check;
    std::int64_t m_listedSize;
    ClipRead m_clipRead;
    bool m_threaded;
    std::uint64_t m_offset = 0;
    char const* m_piece = nullptr;
    std::uint64_t m_pieceAt = 0;
    bool m_inElement = false;
    bool m_skipping = false;
    std::uint64_t m_copiedTo = 0;
    Element m_element;
    std::size_t m_count = 0;

    // Within the element being copied: where a name of its own begins in its bytes (-1
    // while none is being read), whether a pasteboard entry's name has just ended, and the
    // text of a Base64 value (-1 when none), decoded once it is long.
    qsizetype m_nameAt = -1;
    Member m_member = Member::other;
    bool m_entryNamed = false;
    qsizetype m_base64At = -1;
    std::unique_ptr<Base64Stream> m_base64;
    // The element's bytes as the file holds them, looked at as they pass; the last bytes of
    // the stream before the piece being fed, for the start of the next element's.
    std::optional<HistoryElement::Examining> m_examining;
    std::string m_before;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Element> m_queue;
    std::int64_t m_bytesInFlight = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_readers;
    ClipboardStore::Clips m_clips;
    std::vector<std::optional<EncodedHistory::Placement>> m_placements;
    // Buffers of elements already read, filled again rather than made afresh: fresh memory
    // costs more than the copy into it.
    std::vector<QByteArray> m_spareBuffers;
    qsizetype m_spareBytes = 0;
    // The first element, in the file's order, whose text did not parse, and the first whose
    // clip did not read: the error of each, running out of memory included.
    std::size_t m_firstBadJSON = SIZE_MAX;
    std::exception_ptr m_badJSON;
    std::size_t m_firstBadClip = SIZE_MAX;
    std::exception_ptr m_badClip;
};
