/*
 * Evaluates an arithmetic text in one left-to-right pass, working in doubles as it reads and
 * building no tree. expression() takes its operands from term(), term() from factor(), and
 * factor() from number() or, after an opening parenthesis, from expression() again, which is what
 * makes * and / bind tighter than + and -. They share the cursor m_position, and a nullopt from
 * one of them ends the whole evaluation.
 */
#include "tools/ArithmeticParser.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::optional<double> finiteOrNothing(double value)
{
    // Doubles overflow to infinity instead of failing, and infinity minus infinity is NaN; neither
    // counts as a result.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

}

std::optional<double> ArithmeticParser::evaluate(QStringView text)
{
    ArithmeticParser parser(text);
    auto value = parser.expression();
    parser.skipWhiteSpace();
    // expression() stops quietly at the first character it can't use, so "2 3" comes back as 2
    // with the cursor on the 3. Only this test refuses it.
    if (!value || !parser.atEnd())
        return std::nullopt;
    return finiteOrNothing(*value);
}

void ArithmeticParser::skipWhiteSpace()
{
    while (!atEnd() && u_isUWhiteSpace(peek()))
        ++m_position;
}

std::optional<double> ArithmeticParser::expression()
{
    auto value = term();
    while (value) {
        skipWhiteSpace();
        if (atEnd() || (peek() != u'+' && peek() != u'-'))
            break;
        bool const adds = peek() == u'+';
        ++m_position;
        auto right = term();
        if (!right)
            return std::nullopt;
        // Folding into the left value at once makes the operators left-associative: 10 - 3 - 2
        // goes through 7 to 5.
        value = adds ? *value + *right : *value - *right;
    }
    return value;
}

std::optional<double> ArithmeticParser::term()
{
    auto value = factor();
    while (value) {
        skipWhiteSpace();
        if (atEnd() || (peek() != u'*' && peek() != u'/'))
            break;
        bool const multiplies = peek() == u'*';
        ++m_position;
        auto right = factor();
        if (!right)
            return std::nullopt;
        // Refused here because dividing a double by zero raises no error. Negative zero compares
        // equal to 0 and is caught too.
        if (!multiplies && *right == 0)
            return std::nullopt;
        value = multiplies ? *value * *right : *value / *right;
    }
    return value;
}

std::optional<double> ArithmeticParser::factor()
{
    bool negative = false;
    for (;;) {
        skipWhiteSpace();
        if (atEnd())
            return std::nullopt;
        // Signs belong to the factor that follows, so "2*-3" is -6 and "--5" is 5.
        if (peek() == u'-')
            negative = !negative;
        else if (peek() != u'+')
            break;
        ++m_position;
    }

    std::optional<double> value;
    if (peek() == u'(') {
        // Counts the parentheses open at this moment, not all those seen: the decrement after the
        // closing one lets any number stand side by side.
        if (++m_depth > maximumNesting)
            return std::nullopt;
        ++m_position;
        value = expression();
        skipWhiteSpace();
        if (!value || atEnd() || peek() != u')')
            return std::nullopt;
        ++m_position;
        --m_depth;
    } else {
        value = number();
    }
    if (value && negative)
        value = -*value;
    return value;
}

std::optional<double> ArithmeticParser::number()
{
    auto const start = m_position;
    while (!atEnd() && isDigit(peek()))
        ++m_position;
    // A digit must come first, so ".5" is no number; the test after the point refuses "5."
    // likewise.
    if (m_position == start)
        return std::nullopt;
    auto const integerEnd = m_position;
    if (!atEnd() && peek() == u'.') {
        ++m_position;
        auto const fractionStart = m_position;
        while (!atEnd() && isDigit(peek()))
            ++m_position;
        if (m_position == fractionStart)
            return std::nullopt;
    }

    // The scan let through only ASCII digits and one point, so narrowing to char loses nothing.
    std::string digits;
    digits.reserve(m_position - start);
    for (auto i = start; i < m_position; ++i)
        digits.push_back(static_cast<char>(m_text[i].unicode()));
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports both extremes with this one error. The first character other than '0'
    // tells them apart: in "0.00…1" it is the point, at index 1, which is not below the integer
    // length 1, so the value is zero.
    if (error == std::errc::result_out_of_range) {
        // Too large is no value; too small to represent is zero.
        bool const hasIntegerPart = digits.find_first_not_of('0') < std::size_t(integerEnd - start);
        return hasIntegerPart ? std::nullopt : std::optional<double>(0.0);
    }
    if (error != std::errc {} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}
