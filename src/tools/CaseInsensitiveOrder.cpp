/*
 * Turns texts into byte strings that can be compared directly, so that sorting needs no collator
 * call per comparison. sortKey() takes its keys from a cached ICU collator for the default locale
 * and falls back to case-folded UTF-8 when there is none.
 */
#include "tools/CaseInsensitiveOrder.h"

#include <QString>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

namespace {

// One collator per locale, made again only when the user's locale changes.
icu::Collator* collator()
{
    static std::unique_ptr<icu::Collator> made;
    static std::string localeName;
    auto const& locale = icu::Locale::getDefault();
    // After a failed creation `made` is empty, so the next call tries again even for the same
    // locale.
    if (made && localeName == locale.getName())
        return made.get();
    UErrorCode status = U_ZERO_ERROR;
    made.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status))
        made.reset();
    else
        made->setStrength(icu::Collator::SECONDARY);
    localeName = locale.getName();
    return made.get();
}

}

std::string CaseInsensitiveOrder::sortKey(QStringView text)
{
    auto* order = collator();
    if (!order) {
        auto folded = text.toString().toCaseFolded().toUtf8();
        return std::string(folded.constData(), std::size_t(folded.size()));
    }
    // The false says the text need not end in NUL. This constructor borrows the characters without
    // copying, so they must outlive `unicode`.
    icu::UnicodeString const unicode(false, reinterpret_cast<char16_t const*>(text.utf16()), int32_t(text.size()));
    std::string key(std::size_t(text.size()) * 2 + 16, '\0');
    auto length = order->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    // getSortKey returns the length it needs even when the buffer is too small, so one retry at
    // that size is enough.
    if (std::size_t(length) > key.size()) {
        key.resize(std::size_t(length));
        length = order->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    key.resize(std::size_t(length));
    return key;
}
