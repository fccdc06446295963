/*
 * Composes text to NFC and builds equality and ordering on that form. If ICU cannot supply the
 * normalizer or reports an error, the text comes back as it was, so comparisons then work on the
 * spelling given.
 */
#include "store/CanonicalText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

QString canonicalText(QString const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    auto const* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    // Aliases the buffer of `text` instead of copying it, so `source` must not be used beyond the
    // life of `text`.
    icu::UnicodeString source(false, reinterpret_cast<char16_t const*>(text.utf16()), int32_t(text.size()));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    status = U_ZERO_ERROR;
    auto composed = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return text;
    return QString(reinterpret_cast<QChar const*>(composed.getBuffer()), composed.length());
}

bool canonicallyEqual(QString const& a, QString const& b)
{
    return a == b || canonicalText(a) == canonicalText(b);
}

std::string canonicalOrderKey(QString const& text)
{
    return canonicalText(text).toStdString();
}
