/*
 * Turns RTF bytes into plain text in one forward pass. Reader walks the bytes and keeps a stack
 * with one GroupState per open brace group, so that font, destination and fallback count end with
 * the group that set them. Control words change that state or emit a character, while text bytes
 * and hex escapes go through the code page of the current font. Bytes of multi-byte pages gather
 * in a pending run, which has to be flushed before anything else is appended or the text would
 * come out in the wrong order. CodePage wraps ICU and is built once for each page number a
 * document uses.
 */
#include "model/RTFReader.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Where the characters of a group go. Text is copied to the result; Skip and FontTable produce
// none, but FontTable still lets the words that describe fonts take effect.
enum class Destination : unsigned char { Text, Skip, FontTable };

// One value can stand for several control words that read alike: line, sect, page and row all end
// a line as par does, and cell gives a tab.
enum class Word {
    Unknown, Ansi, AnsiCpg, Mac, Pc, Pca, Font, FontCharset, FontCodePage, DefaultFont, UnicodeSkip, Unicode, Binary,
    Paragraph, Tab, EmDash, EnDash, EmSpace, EnSpace, QuarterEmSpace, Bullet, LeftQuote, RightQuote,
    LeftDoubleQuote, RightDoubleQuote, FontTable, SkippedDestination,
};

Word lookUp(std::string_view name)
{
    // The keys view string literals, which live as long as the program, so the map owns no text.
    static std::unordered_map<std::string_view, Word> const words {
        {"ansi", Word::Ansi}, {"ansicpg", Word::AnsiCpg}, {"mac", Word::Mac}, {"pc", Word::Pc}, {"pca", Word::Pca},
        {"f", Word::Font}, {"fcharset", Word::FontCharset}, {"cpg", Word::FontCodePage}, {"deff", Word::DefaultFont},
        {"uc", Word::UnicodeSkip}, {"u", Word::Unicode}, {"bin", Word::Binary},
        {"par", Word::Paragraph}, {"line", Word::Paragraph}, {"sect", Word::Paragraph}, {"page", Word::Paragraph},
        {"row", Word::Paragraph}, {"tab", Word::Tab}, {"cell", Word::Tab},
        {"emdash", Word::EmDash}, {"endash", Word::EnDash}, {"emspace", Word::EmSpace}, {"enspace", Word::EnSpace},
        {"qmspace", Word::QuarterEmSpace}, {"bullet", Word::Bullet}, {"lquote", Word::LeftQuote},
        {"rquote", Word::RightQuote}, {"ldblquote", Word::LeftDoubleQuote}, {"rdblquote", Word::RightDoubleQuote},
        {"fonttbl", Word::FontTable},
        {"colortbl", Word::SkippedDestination}, {"stylesheet", Word::SkippedDestination},
        {"info", Word::SkippedDestination}, {"pict", Word::SkippedDestination}, {"fldinst", Word::SkippedDestination},
        {"listtable", Word::SkippedDestination}, {"listoverridetable", Word::SkippedDestination},
        {"revtbl", Word::SkippedDestination}, {"rsidtbl", Word::SkippedDestination},
        {"filetbl", Word::SkippedDestination}, {"xmlnstbl", Word::SkippedDestination},
        {"themedata", Word::SkippedDestination}, {"colorschememapping", Word::SkippedDestination},
        {"latentstyles", Word::SkippedDestination}, {"datastore", Word::SkippedDestination},
        {"objdata", Word::SkippedDestination}, {"nonshppict", Word::SkippedDestination},
        {"header", Word::SkippedDestination}, {"headerl", Word::SkippedDestination},
        {"headerr", Word::SkippedDestination}, {"headerf", Word::SkippedDestination},
        {"footer", Word::SkippedDestination}, {"footerl", Word::SkippedDestination},
        {"footerr", Word::SkippedDestination}, {"footerf", Word::SkippedDestination},
        {"footnote", Word::SkippedDestination}, {"xe", Word::SkippedDestination}, {"tc", Word::SkippedDestination},
        {"bkmkstart", Word::SkippedDestination}, {"bkmkend", Word::SkippedDestination},
    };
    auto it = words.find(name);
    return it == words.end() ? Word::Unknown : it->second;
}

// The Windows code page of an RTF font charset; 0 means the document's code page.
int codePageOfCharset(long long charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;
    }
}

// The code pages RTF writers use; any other number reads as 1252, so a document cannot
// make the reader open a converter per number it names.
int knownCodePage(long long number)
{
    // Also covers a missing parameter, which arrives as 0 and so reads as 1252.
    switch (number) {
    case 437: case 708: case 720: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861:
    case 862: case 863: case 864: case 865: case 866: case 869: case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
    case 10000: case 65001:
        return int(number);
    default:
        return 1252;
    }
}

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// Tries the names ICU may know a page by and keeps the first that opens; a null converter means
// that none did. Page 1251, for example, is tried as windows-1251, cp1251 and ibm-1251.
Converter openCodePage(int codePage)
{
    std::vector<std::string> names;
    if (codePage == 65001)
        names = {"UTF-8"};
    else if (codePage == 10000)
        names = {"macintosh"};
    else
        names = {"windows-" + std::to_string(codePage), "cp" + std::to_string(codePage), "ibm-" + std::to_string(codePage)};
    for (auto const& name : names) {
        // ICU functions return at once when handed a failed status, so each attempt needs a fresh
        // one.
        UErrorCode status = U_ZERO_ERROR;
        Converter converter(ucnv_open(name.c_str(), &status), &ucnv_close);
        if (U_SUCCESS(status) && converter) {
            status = U_ZERO_ERROR;
            // ICU would by default put a replacement character where bytes are malformed; with
            // this callback they leave no trace in the text.
            ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
            return converter;
        }
    }
    return Converter(nullptr, &ucnv_close);
}

// Bytes of one code page to UTF-16: a table for single-byte pages, runs through ICU for the others.
struct CodePage {
    // U+FFFF is a Unicode noncharacter, so no byte of a real page maps to it and it can mark the
    // gaps in the table.
    static constexpr char16_t unmapped = 0xFFFF;
    Converter converter {nullptr, &ucnv_close};
    bool singleByte = true;
    std::array<char16_t, 256> table {};

    explicit CodePage(int number)
    {
        converter = openCodePage(number);
        if (!converter)
            converter = openCodePage(1252);
        // The lower half is plain ASCII whatever the page, matching the shortcut in emitByte.
        for (int b = 0; b < 128; ++b)
            table[b] = char16_t(b);
        for (int b = 128; b < 256; ++b)
            table[b] = unmapped;
        // With no converter at all the page stays single-byte with an unmapped upper half: ASCII
        // still reads and other bytes are dropped.
        if (!converter)
            return;
        singleByte = ucnv_getMaxCharSize(converter.get()) == 1;
        if (!singleByte)
            return;
        // Each upper byte is converted alone. A byte the page doesn't define is skipped by the
        // callback and gives n == 0, so its entry stays unmapped.
        for (int b = 128; b < 256; ++b) {
            char in = char(b);
            UChar out[4];
            UErrorCode status = U_ZERO_ERROR;
            auto n = ucnv_toUChars(converter.get(), out, 4, &in, 1, &status);
            if (U_SUCCESS(status) && n == 1)
                table[b] = out[0];
        }
    }

    // Decodes a whole run at once, because a character may span several bytes. A failed conversion
    // appends nothing.
    void decodeRun(std::string const& bytes, QString& out)
    {
        if (!converter || bytes.empty())
            return;
        // Room for two UTF-16 units per byte, plus some for the terminator.
        std::vector<UChar> buffer(bytes.size() * 2 + 2);
        UErrorCode status = U_ZERO_ERROR;
        auto n = ucnv_toUChars(converter.get(), buffer.data(), int32_t(buffer.size()), bytes.data(), int32_t(bytes.size()), &status);
        if (U_SUCCESS(status))
            out.append(reinterpret_cast<QChar const*>(buffer.data()), n);
    }
};

// What a group inherits from the one around it: openGroup copies it and closeGroup drops the copy.
// A font of -1 means none was chosen, so the document's default font applies.
struct GroupState {
    Destination destination = Destination::Text;
    int unicodeSkip = 1;
    long long font = -1;
};

class Reader {
public:
    Reader(char const* begin, char const* end) : m_p(begin), m_end(end) { m_out.reserve((end - begin) / 2); }

    // Runs until the input ends or the outermost group closes; whatever follows that brace is
    // ignored. Each turn moves m_p forward by at least one byte, so the loop ends on any input.
    QString read()
    {
        // openGroup never lets the stack grow beyond maxGroupDepth, so this one allocation serves
        // the whole read.
        m_groups.reserve(RTFReader::maxGroupDepth + 1);
        while (m_p < m_end) {
            char c = *m_p;
            if (c == '{') {
                ++m_p;
                openGroup();
            } else if (c == '}') {
                ++m_p;
                if (!closeGroup())
                    break;
            } else if (c == '\\') {
                ++m_p;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                // A raw line break in RTF source is only layout; line ends in the text come from
                // words such as \par.
                ++m_p;
            } else {
                textRun();
            }
        }
        // Input cut off inside a group can leave multi-byte characters waiting.
        flush();
        return m_out;
    }

private:
    GroupState& state() { return m_groups.back(); }
    // False outside any group as well, so callers may ask before the first brace.
    bool inText() const { return !m_groups.empty() && m_groups.back().destination == Destination::Text; }

    void openGroup()
    {
        flush();
        m_skip = 0;
        // At the limit a group is only counted, not pushed, so that its closing brace is matched
        // to it. With 256 groups open, two more opening braces make the count 2, and the next two
        // closing braces bring it back to 0 without popping.
        if (int(m_groups.size()) >= RTFReader::maxGroupDepth) {
            ++m_excessDepth;
            return;
        }
        m_groups.push_back(m_groups.empty() ? GroupState {} : m_groups.back());
    }

    // False when the outermost group has closed: the document ends there.
    bool closeGroup()
    {
        flush();
        m_skip = 0;
        if (m_excessDepth > 0) {
            --m_excessDepth;
            return true;
        }
        if (!m_groups.empty())
            m_groups.pop_back();
        return !m_groups.empty();
    }

    // Reads plain bytes up to the next brace, backslash or line break, which it leaves for read()
    // to handle.
    void textRun()
    {
        if (m_groups.empty()) {
            ++m_p;
            return;
        }
        while (m_p < m_end) {
            auto c = static_cast<unsigned char>(*m_p);
            if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n')
                return;
            ++m_p;
            // Fallback bytes are used up even in a skipped group, so the count stays right there
            // too.
            if (m_skip > 0) {
                --m_skip;
                continue;
            }
            if (inText())
                emitByte(c);
        }
    }

    // Takes one byte of text in the current code page. It needs an open group, since the page
    // depends on the group's font.
    void emitByte(unsigned char b)
    {
        // ASCII goes straight out only while no run is pending, because after a lead byte it may
        // be the second half of a character. In page 932 the bytes 0x83 0x41 form one katakana
        // letter, though 0x41 alone is A.
        if (b < 0x80 && m_pending.empty()) {
            m_out.append(QChar(char16_t(b)));
            return;
        }
        auto& page = codePage();
        if (page.singleByte) {
            // A run left from a multi-byte page precedes this byte in the text, so it goes out
            // first.
            flush();
            if (page.table[b] != CodePage::unmapped)
                m_out.append(QChar(page.table[b]));
        } else {
            // A run is decoded by a single converter, so a change of page ends it.
            if (m_pendingPage != &page)
                flush();
            m_pendingPage = &page;
            m_pending.push_back(char(b));
        }
    }

    // Appends one finished UTF-16 unit, after any bytes that came before it.
    void emit(char16_t unit)
    {
        flush();
        m_out.append(QChar(unit));
    }

    // Decodes the waiting run with the page it was gathered under, which need not be the current
    // one. m_pendingPage is read only when bytes wait, and emitByte has set it by then.
    void flush()
    {
        if (m_pending.empty())
            return;
        m_pendingPage->decodeRun(m_pending, m_out);
        m_pending.clear();
    }

    // The group's font wins, then the default font, then the document's page. A font with
    // \fcharset204 gives 1251; one whose charset has no page of its own is stored as 0 and falls
    // through to the document's page.
    int effectiveCodePageNumber()
    {
        auto font = state().font >= 0 ? state().font : m_defaultFont;
        auto it = m_fontCodePages.find(font);
        if (it != m_fontCodePages.end() && it->second > 0)
            return it->second;
        return m_documentCodePage;
    }

    // Opens a page on first use and keeps it, since building one means opening an ICU converter
    // and perhaps filling a table.
    CodePage& codePage()
    {
        int number = effectiveCodePageNumber();
        auto& slot = m_codePages[number];
        if (!slot)
            slot = std::make_unique<CodePage>(number);
        return *slot;
    }

    // Called with the backslash already consumed; a backslash as the last byte gives nothing.
    void controlSequence()
    {
        if (m_p >= m_end)
            return;
        char c = *m_p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            controlWord();
        else
            controlSymbol();
    }

    void controlSymbol()
    {
        char c = *m_p++;
        if (c == '\'') {
            // Two hex digits make one byte: \'e9 is 14 * 16 + 9 = 233, which page 1252 reads as é.
            // If a digit is missing, nothing is emitted and the offending character is left to be
            // read as ordinary input.
            int high = m_p < m_end ? hexValue(*m_p) : -1;
            if (high >= 0)
                ++m_p;
            int low = high >= 0 && m_p < m_end ? hexValue(*m_p) : -1;
            if (low >= 0)
                ++m_p;
            if (high < 0 || low < 0)
                return;
            // The fallback count comes first, so that an escape in a skipped group is counted as
            // well.
            if (consumeSkip() || !inText())
                return;
            emitByte(static_cast<unsigned char>(high * 16 + low));
            return;
        }
        // Marks an optional destination. The whole group is dropped, whether or not the word that
        // follows is in the table.
        if (c == '*') {
            if (!m_groups.empty())
                state().destination = Destination::Skip;
            return;
        }
        if (consumeSkip() || !inText())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            emit(char16_t(c));
            break;
        case '~':
            emit(u'\u00A0');
            break;
        case '_':
            emit(u'\u2011');
            break;
        // A backslash before a line break means the same as \par, unlike a bare line break.
        case '\n':
        case '\r':
            emit(u'\n');
            break;
        default:
            break;
        }
    }

    void controlWord()
    {
        char const* nameStart = m_p;
        while (m_p < m_end && ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z')))
            ++m_p;
        std::string_view name(nameStart, size_t(m_p - nameStart));
        bool hasParameter = false;
        long long parameter = 0;
        // The minus belongs to the word only when a digit follows; otherwise it is text and stays
        // unread.
        bool negative = m_p + 1 < m_end && *m_p == '-' && m_p[1] >= '0' && m_p[1] <= '9';
        if (negative)
            ++m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            hasParameter = true;
            // Saturate: no parameter means anything near this large.
            if (parameter < 1'000'000'000'000LL)
                parameter = parameter * 10 + (*m_p - '0');
            ++m_p;
        }
        if (negative)
            parameter = -parameter;
        // Only one space is the delimiter; a second one is text.
        if (m_p < m_end && *m_p == ' ')
            ++m_p;
        // word() reads the innermost group's state, so there has to be one.
        if (m_groups.empty())
            return;
        word(lookUp(name), hasParameter, parameter);
    }

    // Applies a control word in two stages: words that set state work in any destination, words
    // that produce characters only in Text.
    void word(Word w, bool hasParameter, long long n)
    {
        // Handled before the fallback and destination checks, because raw bytes must be jumped
        // over wherever they stand; a brace among them would otherwise open or close a group. The
        // word and its bytes together count as one fallback.
        if (w == Word::Binary) {
            // The byte count is outside input: never skip past the end.
            auto count = hasParameter && n > 0 ? n : 0;
            m_p += std::min<long long>(count, m_end - m_p);
            consumeSkip();
            return;
        }
        if (m_skip > 0 && w != Word::UnicodeSkip) {
            --m_skip;
            return;
        }
        auto& s = state();
        switch (w) {
        case Word::AnsiCpg:
            m_documentCodePage = knownCodePage(n);
            return;
        case Word::Ansi:
            m_documentCodePage = 1252;
            return;
        case Word::Mac:
            m_documentCodePage = 10000;
            return;
        case Word::Pc:
            m_documentCodePage = 437;
            return;
        case Word::Pca:
            m_documentCodePage = 850;
            return;
        case Word::DefaultFont:
            m_defaultFont = n;
            return;
        case Word::Font:
            flush();
            // Inside the font table \f names the entry being described, and the \fcharset or \cpg
            // after it applies to that entry. "\f1\fcharset128" there ties font 1 to page 932; in
            // text, \f1 then selects it.
            if (s.destination == Destination::FontTable)
                m_fontBeingDefined = n;
            else
                s.font = n;
            return;
        case Word::FontCharset:
            if (s.destination == Destination::FontTable)
                m_fontCodePages[m_fontBeingDefined] = codePageOfCharset(n);
            return;
        case Word::FontCodePage:
            if (s.destination == Destination::FontTable)
                m_fontCodePages[m_fontBeingDefined] = knownCodePage(n);
            return;
        case Word::UnicodeSkip:
            // The bound keeps an absurd count from swallowing the text that follows.
            s.unicodeSkip = int(std::clamp<long long>(n, 0, 16));
            return;
        case Word::FontTable:
            // A font table inside a skipped group stays skipped.
            if (s.destination == Destination::Text)
                s.destination = Destination::FontTable;
            return;
        case Word::SkippedDestination:
            s.destination = Destination::Skip;
            return;
        default:
            break;
        }
        if (s.destination != Destination::Text)
            return;
        switch (w) {
        case Word::Unicode:
            emit(char16_t(n & 0xFFFF));
            m_skip = s.unicodeSkip;
            break;
        case Word::Paragraph: emit(u'\n'); break;
        case Word::Tab: emit(u'\t'); break;
        case Word::EmDash: emit(u'\u2014'); break;
        case Word::EnDash: emit(u'\u2013'); break;
        case Word::EmSpace: emit(u'\u2003'); break;
        case Word::EnSpace: emit(u'\u2002'); break;
        case Word::QuarterEmSpace: emit(u'\u2005'); break;
        case Word::Bullet: emit(u'\u2022'); break;
        case Word::LeftQuote: emit(u'\u2018'); break;
        case Word::RightQuote: emit(u'\u2019'); break;
        case Word::LeftDoubleQuote: emit(u'\u201C'); break;
        case Word::RightDoubleQuote: emit(u'\u201D'); break;
        default: break;
        }
    }

    // True when this character is one of the fallbacks that follow a \u.
    bool consumeSkip()
    {
        if (m_skip <= 0)
            return false;
        --m_skip;
        return true;
    }

    // The value of one hex digit in either case, or -1 for any other character.
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    char const* m_p;
    char const* m_end;
    QString m_out;
    std::vector<GroupState> m_groups;
    // Groups open beyond maxGroupDepth, which have no entry in m_groups.
    int m_excessDepth = 0;
    int m_skip = 0;
    int m_documentCodePage = 1252;
    long long m_defaultFont = 0;
    long long m_fontBeingDefined = 0;
    // Page number per font; 0 stands for the document's page.
    std::unordered_map<long long, int> m_fontCodePages;
    // Held by pointer so that a page keeps its address when the map grows, as m_pendingPage relies
    // on.
    std::unordered_map<int, std::unique_ptr<CodePage>> m_codePages;
    // Bytes of a multi-byte page, not yet decoded and not yet in m_out.
    std::string m_pending;
    CodePage* m_pendingPage = nullptr;
};

}

// The reader points into the caller's bytes and is finished before this returns, so nothing is
// copied. The prefix test also ensures that reading starts by opening a group.
std::optional<QString> RTFReader::plainText(QByteArray const& rtf)
{
    if (!rtf.startsWith("{\\rtf"))
        return std::nullopt;
    return Reader(rtf.constData(), rtf.constData() + rtf.size()).read();
}
