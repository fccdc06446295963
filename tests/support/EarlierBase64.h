/*
 * Decodes padded Base64, answering nullopt when the length is no multiple of four or a letter has
 * no value. Four tables hold each letter's value already shifted to its place, so a group of four
 * letters is ORed into 24 bits and split into three bytes. Whole groups go eight letters at a
 * time, then four, and a padded last group is handled by itself.
 */
#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The table decoder the saved form used before the one that takes two letters a look-up,
// as it was: whatever it answered for a text, the saved form must still answer.
inline std::optional<QByteArray> earlierBase64(std::string_view text)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Lies just above the 24 data bits, so it survives the ORs and one test covers a whole group.
    constexpr std::uint32_t base64Invalid = 1u << 24;
    static auto const base64Values = [&] {
        std::array<int, 256> values;
        values.fill(-1);
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            values[static_cast<unsigned char>(alphabet[i])] = int(i);
        return values;
    }();
    auto shifted = [&](int shift) {
        std::array<std::uint32_t, 256> table {};
        for (int i = 0; i < 256; ++i)
            table[i] = base64Values[i] < 0 ? base64Invalid : std::uint32_t(base64Values[i]) << shift;
        return table;
    };
    static auto const base64First = shifted(18), base64Second = shifted(12), base64Third = shifted(6), base64Fourth = shifted(0);

    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // A non-empty text has at least four letters here, so looking at the last but one is in range.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    auto const* in = reinterpret_cast<unsigned char const*>(text.data());
    // Only the trailing signs are taken off: "TWE=" has a body of 3, too short for either loop,
    // and leaves its letters to the tail. An '=' anywhere else has no value and is refused.
    size_t body = text.size() - padding;
    QByteArray out(static_cast<qsizetype>(text.size() / 4 * 3 - padding), Qt::Uninitialized);
    adviseLargeBuffer(out.data(), std::size_t(out.size()));
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    size_t i = 0;
    for (; i + 8 <= body; i += 8) {
        auto v = base64First[in[i]] | base64Second[in[i + 1]] | base64Third[in[i + 2]] | base64Fourth[in[i + 3]];
        auto w = base64First[in[i + 4]] | base64Second[in[i + 5]] | base64Third[in[i + 6]] | base64Fourth[in[i + 7]];
        if ((v | w) & base64Invalid)
            return std::nullopt;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o[3] = static_cast<unsigned char>(w >> 16);
        o[4] = static_cast<unsigned char>(w >> 8);
        o[5] = static_cast<unsigned char>(w);
        o += 6;
    }
    for (; i + 4 <= body; i += 4) {
        auto v = base64First[in[i]] | base64Second[in[i + 1]] | base64Third[in[i + 2]] | base64Fourth[in[i + 3]];
        if (v & base64Invalid)
            return std::nullopt;
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }
    // "TWE=" has the values 19, 22 and 4, which make 0x4D6100 and give the two bytes "Ma". Bits
    // left over below those bytes are ignored, so "TWF=" decodes to "Ma" as well.
    if (padding) {
        int a = base64Values[in[i]], b = base64Values[in[i + 1]];
        int c = padding == 1 ? base64Values[in[i + 2]] : 0;
        // An invalid letter is -1, with its sign bit set, so the OR is negative if one of the
        // three is invalid.
        if ((a | b | c) < 0)
            return std::nullopt;
        unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
        *o++ = static_cast<unsigned char>(v >> 16);
        if (padding == 1)
            *o++ = static_cast<unsigned char>(v >> 8);
    }
    return out;
}
