#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A check of a saved file fed piece by piece as it is read: JSON as the strict reader takes
// it (no NUL byte, well-formed UTF-8, the grammar), so that a file that could never be read
// is refused at its first bad byte without being held whole. It may pass a few files the
// reader refuses (numbers out of range, lone surrogate escapes), never the other way round.
// Memory: one bit per open bracket.
class StreamingJSONCheck {
public:
    // `what` names the file in the error.
    explicit StreamingJSONCheck(std::string what) : m_what(std::move(what)) {}

    // Told, as the check passes them, where the elements of a root array begin and end, in
    // bytes from the start of the file (the end one past the element's last byte), and where
    // the strings of an element's members and of their members do: names and values, at
    // `depth` 1 in the element itself and 2 one bracket below (the offset of the opening
    // quote; the end one past the closing one).
    class ElementWatcher {
    public:
        virtual ~ElementWatcher() = default;
        virtual void elementStarts(std::uint64_t offset) = 0;
        virtual void elementEnds(std::uint64_t end) = 0;
        virtual void stringStarts(std::uint64_t, bool /*isName*/, std::size_t /*depth*/) { }
        virtual void stringEnds(std::uint64_t) { }
    };
    void watchElements(ElementWatcher* watcher) { m_watcher = watcher; }

    // Throw SavedFormError at the first byte that cannot be part of such a file.
    void feed(char const* data, std::size_t size);
    void finish();
    // Once the root value has begun.
    bool rootIsArray() const { return m_rootIsArray; }

private:
    enum class State : std::uint8_t {
        value, arrayFirst, objectFirst, key, colon, afterValue, end,
        string, escape, unicode, utf8,
        minus, zero, integer, fractionStart, fraction, exponentStart, exponentSign, exponent,
        literal,
    };

    [[noreturn]] void fail(char const* reason) const;
    bool step(unsigned char c);
    void startValue(unsigned char c);
    // `consumed`: the current byte is the value's last one (not the byte after a number).
    void closeValue(bool consumed = true);
    void closeBracket(bool isArray);
    void startString(bool isName);
    std::size_t skipPlainString(unsigned char const* p, std::size_t size);

    std::string m_what;
    State m_state = State::value;
    bool m_stringIsKey = false;
    bool m_stringWatched = false;
    int m_left = 0; // hex digits, continuation bytes or literal letters still expected
    unsigned char m_low = 0x80, m_high = 0xBF; // the range of the next continuation byte
    char const* m_literal = nullptr;
    std::vector<bool> m_brackets; // true: an array
    std::uint64_t m_offset = 0;
    ElementWatcher* m_watcher = nullptr;
    bool m_rootIsArray = false;
};
