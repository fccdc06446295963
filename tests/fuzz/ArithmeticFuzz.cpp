/*
 * Feeds fuzzed bytes, decoded as UTF-8, to the arithmetic evaluator, ignoring its result.
 */
#include "tools/TextTools.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    evaluateArithmetic(QString::fromUtf8(reinterpret_cast<char const*>(data), qsizetype(size)));
    return 0;
}
