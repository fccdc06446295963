/*
 * Evaluates a clip's plain text and stores it back with the result appended. calculate() handles
 * the clip and leaves the wording to the static calculation(), which touches no state.
 */
#include "tools/CalculationService.h"

#include "model/ClipboardItem.h"
#include "tools/TextTools.h"

#include <charconv>

void CalculationService::calculate(ClipboardItem& clip, ClipText::Completion completion)
{
    auto const text = clip.pasteboardString();
    if (!text)
        return;
    if (auto result = calculation(*text))
        ClipText::replace(clip, *result, ClipText::Title::firstCharacters, m_scheduler, std::move(completion));
}

std::optional<QString> CalculationService::calculation(QString const& text)
{
    auto const value = evaluateArithmetic(ClipText::trimmed(text).toString());
    if (!value)
        return std::nullopt;
    char digits[64];
    // to_chars ignores the locale, and twelve digits hide binary rounding: 0.1 + 0.2 is written as
    // 0.3.
    auto const written = std::to_chars(digits, digits + sizeof digits, *value, std::chars_format::general, 12);
    if (written.ec != std::errc {})
        return std::nullopt;
    // Built on the untrimmed text, so its outer white space stays.
    return text + QStringLiteral(" = ") + QString::fromLatin1(digits, written.ptr - digits);
}
