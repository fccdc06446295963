/*
 * Runs the HTML reader's plain-text conversion on raw fuzzed bytes, ignoring its result.
 */
#include "model/HTMLReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    HTMLReader::plainText(QByteArray(reinterpret_cast<char const*>(data), qsizetype(size)));
    return 0;
}
