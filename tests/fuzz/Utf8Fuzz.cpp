#include "model/TextDecoding.h"

#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

namespace {

// Well-formed UTF-8 as the Unicode standard defines it (table 3-7), written apart from the
// decoder under test: shortest forms only, no surrogates, nothing above U+10FFFF.
bool wellFormed(std::uint8_t const* s, std::size_t size)
{
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t const b = s[i];
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        if (b < 0x80)
            length = 1;
        else if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        if (size - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            std::uint8_t const lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (s[i + k] < lo || s[i + k] > hi)
                return false;
        }
        i += length;
    }
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), qsizetype(size));
    auto text = TextDecoding::utf8(bytes);
    // Text exactly when the bytes are well-formed, and then exactly the text they encode.
    check(text.has_value() == wellFormed(data, size), "text exactly for well-formed UTF-8");
    check(!text || text->toUtf8() == bytes, "the text encodes back to the same bytes");
    return 0;
}
