#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct URegularExpression;

// Finds e-mail addresses with an ICU pattern of the form "[A-Z0-9a-z._%+-]+@<domain>",
// whose domain part holds no "@", with the same matches as a plain left-to-right search
// but in linear time. A plain search retries the pattern at every letter of a long run
// that leads to no usable "@", which is quadratic in the run's length; here each "@" is
// tried once, anchored at the start of the local part before it.
class EmailAddressScanner {
public:
    explicit EmailAddressScanner(QString const& pattern);

    // Every match, left to right; nothing when the engine fails.
    std::optional<QStringList> matches(QString const& text) const;

private:
    static bool isLocalPartCharacter(char16_t);

    std::unique_ptr<URegularExpression, void (*)(URegularExpression*)> m_regex;
};
