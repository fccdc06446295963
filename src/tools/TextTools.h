#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Pasteboard;
class PasteboardReading;

// The text tools that act directly on a pasteboard's plain text.
class TextTools {
public:
    class Tool {
    public:
        enum Case : std::uint8_t {
            uppercase,
            lowercase,
            capitalize,
            removeStyles,
            indentParagraphs,
            makeQuickParagraphs,
            commentEmail,
            stripEmailComments,
            unorderedList,
            extractWordList,
            extractEmailAddresses,
            extractURLs,
            calculate,
            insertLongDate,
            insertSortableDate,
            insertTime,
            insertDateTime,
        };

        constexpr Tool(Case value)
            : m_case(value)
        {
        }
        constexpr operator Case() const { return m_case; }

        // In menu order; the categories cover consecutive tools.
        static std::array<Tool, 17> const& allCases();
        // Exactly the seventeen English titles; anything else is no tool.
        static std::optional<Tool> fromRawValue(QString const& rawValue);

        QString rawValue() const;
        QString id() const { return rawValue(); }
        QString localizedTitle() const;
        QString localizedCategory() const;

    private:
        Case m_case;
    };

    // Reads the pasteboard's plain text without waiting on its owner, transforms it and
    // writes the result back as the only entry (applyToText()); the insert tools read nothing.
    // `done` gets whether the pasteboard was written, at once when nothing had to be waited for.
    [[nodiscard]] static std::unique_ptr<PasteboardReading> apply(Tool, Pasteboard&, std::function<void(bool)> done,
        QDateTime const& now = QDateTime::currentDateTime());
    // The tool applied to the pasteboard's plain text as read (nothing when it held none, or
    // no whole UTF-8), the result written back as the only entry; the insert tools write `now`
    // instead, formatted in the user's locale and calendar, with the wall-clock fields of
    // `now` as they stand. True when the pasteboard was written, false when it was left as it
    // was (or a write failed).
    static bool applyToText(Tool, std::optional<QString> const& text, Pasteboard&, QDateTime const& now = QDateTime::currentDateTime());

    // The tool's result for a text, or nothing when the tool has no result for it.
    // Insert tools ignore the text.
    static std::optional<QString> transform(Tool, QString const& text, QDateTime const& now);

    // The text of evaluateArithmetic's value: an integral value without a decimal point,
    // any other as the shortest decimal that reads back as the same double.
    static std::optional<QString> evaluateExpression(QString const& text);

    TextTools() = delete;
};

std::size_t qHash(TextTools::Tool, std::size_t seed = 0);

// Decimal numbers, + - * /, parentheses and signs, in double precision. Nothing else is
// read or run; anything outside that grammar, a division by zero, a non-finite result
// or parentheses nested deeper than a fixed bound give no value.
std::optional<double> evaluateArithmetic(QString const& text);
