#pragma once

#include <QByteArray>

#include <optional>
#include <string_view>

// The saved form's Base64 rules, one letter at a time: the standard alphabet, a length that
// is a multiple of four, padding ("=" or "==") only at the very end, and the bits the padding
// hides in the last letter ignored. What the fast decoder must answer, letter for letter.
inline std::optional<QByteArray> letterByLetterBase64(std::string_view text)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    QByteArray bytes;
    unsigned bits = 0;
    int held = 0;
    for (auto letter : text.substr(0, text.size() - padding)) {
        auto value = alphabet.find(letter);
        if (value == std::string_view::npos)
            return std::nullopt;
        bits = bits << 6 | unsigned(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.append(char(bits >> held));
            bits &= (1u << held) - 1;
        }
    }
    return bytes;
}
