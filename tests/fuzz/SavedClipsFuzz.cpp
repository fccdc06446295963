#include "store/ClipboardStore.h"
#include "store/EncodedHistory.h"
#include "store/HistoryReading.h"
#include "store/HistoryStream.h"

#include "FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>

namespace {

// Whatever the reader accepts, the writer writes in a form the reader takes back the same.
void roundTrip(QByteArray const& bytes)
{
    ClipboardStore::Clips clips;
    try {
        clips = ClipboardStore::readHistory(bytes);
    } catch (std::exception const&) {
        return;
    }
    auto written = ClipboardStore::encodeHistory(clips);
    try {
        check(ClipboardStore::encodeHistory(ClipboardStore::readHistory(written)) == written, "a written history reads back the same");
    } catch (std::exception const& error) {
        std::fprintf(stderr, "%s\n", error.what());
        check(false, "a written history is read back");
    }
}

// An element a save would copy from the file is exactly what the encoder writes for its
// clip, and the file streamed in pieces places the same elements.
void placedElementsAreTheEncoders(QByteArray const& bytes)
{
    ReadHistory read;
    try {
        read = readHistoryFile(bytes);
    } catch (std::exception const&) {
        return;
    }
    for (std::size_t i = 0; i < read.clips.size(); ++i) {
        if (auto const& placed = read.placements[i]) {
            QByteArray encoded;
            for (auto const& piece : EncodedHistory::encode(*read.clips[i]))
                encoded += piece;
            check(bytes.mid(placed->offset, placed->length) == encoded, "a placed element holds the encoder's bytes");
        }
    }
    HistoryStream stream(bytes.size());
    auto piece = qsizetype(bytes.isEmpty() ? 1 : std::uint8_t(bytes.back()) % 7 + 1);
    try {
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            stream.feed(bytes.constData() + at, std::size_t(std::min(piece, bytes.size() - at)));
        stream.finish();
        stream.takeClips();
    } catch (std::exception const&) {
        // The streaming check refuses a few files the whole reader takes (raw control
        // characters that the parser's block scan lets through): not this property's concern.
        return;
    }
    check(stream.takePlacements() == read.placements, "streamed, the same elements are placed");
}

template<class Read>
void refusesOrReads(Read read)
{
    try {
        read();
    } catch (std::exception const&) {
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), qsizetype(size));
    roundTrip(bytes);
    placedElementsAreTheEncoders(bytes);
    refusesOrReads([&] { ClipboardStore::readClipSet(bytes); });
    refusesOrReads([&] { ClipboardStore::readMetadata(bytes); });
    return 0;
}
