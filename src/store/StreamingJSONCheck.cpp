/*
 * Checks that a byte stream is one well-formed JSON text, without building values or holding the
 * text, by running each byte through a state machine. Pieces go to feed in order and may break
 * anywhere, even inside a number, an escape or a UTF-8 sequence, because everything needed to
 * resume is in the members; finish then decides whether the text may end there. A stack with one
 * entry per open bracket replaces recursion. When the root is an array, an optional watcher is
 * told the byte offsets of its elements and of the strings one or two levels inside them.
 */
#include "store/StreamingJSONCheck.h"

#include "model/SavedForm.h"
#include "store/ParsedJSON.h"

#include <cstring>

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// Nonzero when some byte of x is zero.
std::uint64_t hasZero(std::uint64_t x) { return (x - ones) & ~x & highs; }

} // namespace

void StreamingJSONCheck::fail(char const* reason) const
{
    // m_offset counts from the start of the stream, not of the piece. While step runs it is still
    // the offset of the byte being judged; in finish it is the total length.
    throw SavedFormError(QStringLiteral("%1: not valid JSON (%2 at byte %3)")
                             .arg(QString::fromStdString(m_what), QLatin1String(reason))
                             .arg(m_offset));
}

// Printable ASCII without a quote or a backslash, the whole of Base64, goes by in words.
std::size_t StreamingJSONCheck::skipPlainString(unsigned char const* p, std::size_t size)
{
    // Returns how many leading bytes need no state change, which may be 0. The byte that stops the
    // run is left for step to judge.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        // Nonzero when any of the eight bytes is non-ASCII, a quote, a backslash or below 0x20.
        // XOR with a repeated character turns its matches into zero bytes. Only zero or nonzero
        // matters, so the byte order of the machine does not.
        auto special = (w & highs) | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs);
        if (special)
            break;
    }
    // Finds the exact stop inside the word that broke the loop, and covers a tail shorter than
    // eight bytes.
    while (i < size && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\')
        ++i;
    return i;
}

void StreamingJSONCheck::feed(char const* data, std::size_t size)
{
    auto const* p = reinterpret_cast<unsigned char const*>(data);
    std::size_t i = 0;
    while (i < size) {
        if (m_state == State::string) {
            auto run = skipPlainString(p + i, size - i);
            i += run;
            m_offset += run;
            if (i == size)
                break;
        }
        // Taking the byte again cannot loop: closeValue has left the state at end or afterValue,
        // and both either consume a byte or throw.
        if (!step(p[i]))
            continue; // the byte ends a number and is looked at again
        ++i;
        ++m_offset;
    }
}

void StreamingJSONCheck::finish()
{
    // A number has no closing mark of its own, so one at the root, such as 12, is complete only
    // when the text ends. Inside a bracket, or right after a minus, a point or an exponent mark,
    // the end comes too early.
    switch (m_state) {
    case State::zero:
    case State::integer:
    case State::fraction:
    case State::exponent:
        if (m_brackets.empty()) {
            m_state = State::end;
            return;
        }
        break;
    case State::end:
        return;
    default:
        break;
    }
    fail("the text ends early");
}

void StreamingJSONCheck::startValue(unsigned char c)
{
    // Must run before the bracket is pushed: an empty stack means this is the root, and a depth of
    // 1 means a direct element of it.
    if (m_brackets.empty())
        m_rootIsArray = c == '[';
    else if (m_watcher && m_brackets.size() == 1 && m_rootIsArray)
        m_watcher->elementStarts(m_offset);
    switch (c) {
    case '{':
        m_brackets.push_back(false);
        m_state = State::objectFirst;
        return;
    case '[':
        m_brackets.push_back(true);
        m_state = State::arrayFirst;
        return;
    case '"':
        startString(false);
        return;
    case '-':
        m_state = State::minus;
        return;
    case '0':
        m_state = State::zero;
        return;
    case 't':
    case 'f':
    case 'n':
        // The first letter is already matched, so only the rest is kept; for true that leaves
        // m_left at 3.
        m_literal = c == 't' ? "rue" : c == 'f' ? "alse" : "ull";
        m_left = int(std::strlen(m_literal));
        m_state = State::literal;
        return;
    default:
        if (c >= '1' && c <= '9') {
            m_state = State::integer;
            return;
        }
        fail("a value was expected");
    }
}

void StreamingJSONCheck::closeValue(bool consumed)
{
    m_state = m_brackets.empty() ? State::end : State::afterValue;
    // The end offset is exclusive. In [12,3] the comma at offset 3 ends the first number without
    // belonging to it, so that element is 1 to 3; a closing quote or bracket does belong, hence
    // the added 1.
    if (m_watcher && m_brackets.size() == 1 && m_rootIsArray)
        m_watcher->elementEnds(m_offset + (consumed ? 1 : 0));
}

void StreamingJSONCheck::closeBracket(bool isArray)
{
    if (m_brackets.empty() || m_brackets.back() != isArray)
        fail("a bracket does not match");
    // Popped first so that closeValue sees the enclosing depth: 1 reports a finished element, 0
    // means the root itself has closed.
    m_brackets.pop_back();
    closeValue();
}

void StreamingJSONCheck::startString(bool isName)
{
    m_stringIsKey = isName;
    m_state = State::string;
    auto depth = m_brackets.size();
    // Strings that are themselves elements of the root (depth 1) are not reported. In [{"a":"b"}]
    // both strings are, with level 1. The flag is kept so that stringEnds pairs with stringStarts.
    m_stringWatched = m_watcher && m_rootIsArray && (depth == 2 || depth == 3);
    if (m_stringWatched)
        m_watcher->stringStarts(m_offset, isName, depth - 1);
}

// False when the byte only ended a number and must be taken again in the new state.
bool StreamingJSONCheck::step(unsigned char c)
{
    switch (m_state) {
    case State::value:
        if (!isSpace(c))
            startValue(c);
        return true;
    case State::arrayFirst:
        // An empty array may close only here. After a comma the state is value, so the bracket in
        // [1,] fails as a missing value; objectFirst and key differ in the same way.
        if (c == ']')
            closeBracket(true);
        else if (!isSpace(c))
            startValue(c);
        return true;
    case State::objectFirst:
    case State::key:
        if (c == '}' && m_state == State::objectFirst) {
            closeBracket(false);
        } else if (c == '"') {
            startString(true);
        } else if (!isSpace(c)) {
            fail("a name was expected");
        }
        return true;
    case State::colon:
        if (c == ':')
            m_state = State::value;
        else if (!isSpace(c))
            fail("a colon was expected");
        return true;
    case State::afterValue:
        // The stack is not empty here, since closeValue chooses end instead once the last bracket
        // is gone.
        if (c == ',')
            m_state = m_brackets.back() ? State::value : State::key;
        else if (c == ']' || c == '}')
            closeBracket(c == ']');
        else if (!isSpace(c))
            fail("a comma or a closing bracket was expected");
        return true;
    case State::end:
        if (!isSpace(c))
            fail("text after the end");
        return true;
    case State::string:
        if (c == '"') {
            if (m_stringWatched)
                m_watcher->stringEnds(m_offset + 1);
            if (m_stringIsKey)
                m_state = State::colon;
            else
                closeValue();
        } else if (c == '\\') {
            m_state = State::escape;
        } else if (c < 0x20) {
            fail(c == 0 ? "a NUL byte" : "a control character in a string");
        } else if (c >= 0x80) {
            auto lead = utf8Lead(c);
            if (lead.tail == 0)
                fail("text that is not UTF-8");
            m_left = int(lead.tail);
            m_low = lead.low;
            m_high = lead.high;
            m_state = State::utf8;
        }
        return true;
    case State::utf8:
        if (c < m_low || c > m_high)
            fail("text that is not UTF-8");
        // Only the first tail byte has a range that depends on the lead (UTF-8 allows just A0 to
        // BF after E0); later ones take the full range.
        m_low = 0x80;
        m_high = 0xBF;
        if (--m_left == 0)
            m_state = State::string;
        return true;
    case State::escape:
        if (c == 'u') {
            // Four hex digits must follow, counted down in m_left.
            m_left = 4;
            m_state = State::unicode;
        } else if (std::strchr("\"\\/bfnrt", c) && c != 0) {
            m_state = State::string;
        } else {
            fail("an invalid escape");
        }
        return true;
    case State::unicode:
        if (!isHex(c))
            fail("an invalid escape");
        if (--m_left == 0)
            m_state = State::string;
        return true;
    case State::literal:
        if (c != static_cast<unsigned char>(*m_literal))
            fail("an invalid value");
        ++m_literal;
        if (--m_left == 0)
            closeValue();
        return true;
    case State::minus:
        if (c == '0')
            m_state = State::zero;
        else if (isDigit(c))
            m_state = State::integer;
        else
            fail("an invalid number");
        return true;
    case State::zero:
    case State::integer:
        // A digit after a leading zero is not taken: 01 ends the number at 0, and the 1 then fails
        // in the next state.
        if (isDigit(c) && m_state == State::integer)
            return true;
        if (c == '.') {
            m_state = State::fractionStart;
            return true;
        }
        [[fallthrough]];
    case State::fraction:
        if (m_state == State::fraction && isDigit(c))
            return true;
        if (c == 'e' || c == 'E') {
            m_state = State::exponentStart;
            return true;
        }
        [[fallthrough]];
    case State::exponent:
        if (m_state == State::exponent && isDigit(c))
            return true;
        // Whatever cannot continue the number ends it, so a second point as in 1.2.3 is refused by
        // the state that follows, not here.
        closeValue(false);
        return false;
    case State::fractionStart:
        if (!isDigit(c))
            fail("an invalid number");
        m_state = State::fraction;
        return true;
    case State::exponentStart:
        if (c == '+' || c == '-') {
            m_state = State::exponentSign;
            return true;
        }
        [[fallthrough]];
    case State::exponentSign:
        if (!isDigit(c))
            fail("an invalid number");
        m_state = State::exponent;
        return true;
    }
    return true;
}
