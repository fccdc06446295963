#pragma once

#include <QStringView>

#include <optional>

// Recursive descent over decimal numbers, + - * /, parentheses and signs. Signs are read
// in a loop and parentheses may nest only to a fixed depth, so no input can exhaust the
// stack.
class ArithmeticParser {
public:
    static constexpr int maximumNesting = 256;

    static std::optional<double> evaluate(QStringView text);

private:
    explicit ArithmeticParser(QStringView text)
        : m_text(text)
    {
    }

    std::optional<double> expression();
    std::optional<double> term();
    std::optional<double> factor();
    std::optional<double> number();
    void skipWhiteSpace();
    bool atEnd() const { return m_position >= m_text.size(); }
    char16_t peek() const { return m_text[m_position].unicode(); }

    QStringView m_text;
    qsizetype m_position = 0;
    int m_depth = 0;
};
