#include "store/ClipboardStore.h"

#include "FuzzCheck.h"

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
    refusesOrReads([&] { ClipboardStore::readClipSet(bytes); });
    refusesOrReads([&] { ClipboardStore::readMetadata(bytes); });
    return 0;
}
