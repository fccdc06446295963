#pragma once

#include "store/ClipboardStore.h"
#include "store/StartupHistoryBackup.h"
#include "store/StreamingJSONCheck.h"

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// A history file read as it streams past (ClipboardStore::readHistory's result and errors):
// the check sees every byte, and each clip's element is parsed and read on its own as soon as
// it is complete, by several threads for a long file. Nothing is held but the clips and the
// few elements in flight.
class HistoryStream final : public StartupHistoryBackup::StreamedRead, private StreamingJSONCheck::ElementWatcher {
public:
    // `listedSize` (the file's expected length) decides whether clips are read on threads.
    explicit HistoryStream(std::int64_t listedSize);
    ~HistoryStream() override;
    HistoryStream(HistoryStream const&) = delete;
    HistoryStream& operator=(HistoryStream const&) = delete;

    // A byte that cannot belong to such a file throws at once, and so does an end that
    // comes too early in finish().
    void feed(char const* data, std::size_t size) override;
    void finish() override;
    // The clips in the file's order, once the last ones are read; throws the reader's error
    // (a root that is not an array, or the first element in the file's order that is not a clip).
    ClipboardStore::Clips takeClips();

private:
    struct Element {
        std::size_t index = 0;
        std::uint64_t at = 0;
        QByteArray bytes;
    };

    void elementStarts(std::uint64_t offset) override;
    void elementEnds(std::uint64_t end) override;
    void copyUpTo(std::uint64_t end);
    QByteArray spareBuffer();
    void dispatch(Element element);
    void read(Element& element);
    void readInTurn();
    void stopReaders();

    StreamingJSONCheck m_check;
    bool m_threaded;
    std::uint64_t m_offset = 0;
    char const* m_piece = nullptr;
    std::uint64_t m_pieceAt = 0;
    bool m_inElement = false;
    bool m_skipping = false;
    std::uint64_t m_copiedTo = 0;
    Element m_element;
    std::size_t m_count = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Element> m_queue;
    std::int64_t m_bytesInFlight = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_readers;
    ClipboardStore::Clips m_clips;
    // Buffers of elements already read, filled again rather than made afresh: fresh memory
    // costs more than the copy into it.
    std::vector<QByteArray> m_spareBuffers;
    qsizetype m_spareBytes = 0;
    // The first element, in the file's order, that is not JSON, and the first that is not a clip.
    std::size_t m_firstBadJSON = SIZE_MAX;
    std::exception_ptr m_badJSON;
    std::size_t m_firstBadClip = SIZE_MAX;
    std::exception_ptr m_badClip;
};
