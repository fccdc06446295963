/*
 * Feeds stored bytes and texts to the readers and compares what comes back: RTF and HTML as plain
 * text, strict UTF-8 as a QString, and dates, UUIDs and Base64 to and from their saved form.
 * Table-driven tests run one loop over named cases and stream the name or text into the failure
 * message. A refused input gives an empty optional, which is kept apart from an empty but valid
 * result. The Base64 decoder is also compared with two other implementations, and the HTML reader
 * is watched through inotify for file access.
 */
#include "model/HTMLReader.h"
#include "model/RTFReader.h"
#include "model/SavedForm.h"
#include "model/TextDecoding.h"
#include "support/EarlierBase64.h"
#include "support/LetterByLetterBase64.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

// One space after a control word ends the word and is not text, so "Hello\par World" gives a line
// break with no space after it. A space after an escape such as \'e9 is text and stays.
TEST(RTFText, ReadsTheDocumentsCharacters)
{
    struct Case {
        char const* name;
        QByteArray rtf;
        QString text;
    } const cases[] = {
        {"paragraphs and tables skipped",
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
            "{\\*\\expandedcolortbl;;}{\\info{\\author Someone}}\\f0\\fs24 Hello\\par World}",
            QStringLiteral("Hello\nWorld")},
        {"line break after a backslash", "{\\rtf1 one\\\ntwo}", QStringLiteral("one\ntwo")},
        {"tab, line and escapes", "{\\rtf1 a\\tab b\\line \\{c\\}\\\\}", QStringLiteral("a\tb\n{c}\\")},
        {"code page 1252 escape", "{\\rtf1\\ansi caf\\'e9 \\'80}", QStringLiteral("caf\u00e9 \u20ac")},
        {"document code page 1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", QStringLiteral("\u041f\u0440\u0438")},
        {"font charset Shift_JIS", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Gothic;}}\\f0 a\\f1 \\'82\\'a0\\f0 b}",
            QStringLiteral("a\u3042b")},
        {"unicode with one fallback", "{\\rtf1 \\u8364?x}", QStringLiteral("\u20acx")},
        {"unicode with two fallbacks", "{\\rtf1\\uc2 \\u8364\\'80\\'80y}", QStringLiteral("\u20acy")},
        {"unicode without fallback", "{\\rtf1\\uc0\\u8226 z}", QStringLiteral("\u2022z")},
        {"negative unicode", "{\\rtf1 \\u-3913?}", QString(QChar(char16_t(0xF0B7)))},
        {"surrogate pair", "{\\rtf1\\uc0\\u-10179\\u-8704}", QStringLiteral("\U0001F600")},
        {"fallback ends with the group", "{\\rtf1\\uc3 {\\u8364 a}b}", QStringLiteral("\u20acb")},
        {"ignorable and picture groups", "{\\rtf1 a{\\*\\generator Writer;}{\\pict\\pngblip 89504e47}b}", QStringLiteral("ab")},
        {"field result kept, instruction skipped",
            "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{link}}}}", QStringLiteral("link")},
        {"typographic words", "{\\rtf1 \\ldblquote q\\rdblquote \\emdash \\bullet}", QStringLiteral("\u201cq\u201d\u2014\u2022")},
        {"binary run skipped", "{\\rtf1 a\\bin3 {}\\b}", QStringLiteral("ab")},
        {"text after the document ignored", "{\\rtf1 in}out", QStringLiteral("in")},
    };
    for (auto const& c : cases)
        EXPECT_EQ(RTFReader::plainText(c.rtf), c.text) << c.name;
}

TEST(RTFText, NotRTFGivesNothing)
{
    // The signature must be whole and at the very first byte: a leading space or a cut-off "{\rt"
    // is enough for no result at all, as opposed to an empty text.
    for (QByteArray bytes : {QByteArray(), QByteArray("plain"), QByteArray(" {\\rtf1 x}"), QByteArray("{\\rt")})
        EXPECT_FALSE(RTFReader::plainText(bytes)) << bytes.constData();
}

// Broken RTF is not refused once the signature is there: the text read up to the damage is still
// returned.
TEST(RTFText, HostileInputFinishesAndKeepsWhatIsReadable)
{
    // Both deep inputs would exhaust the stack of a reader that recursed once per group. This one
    // is balanced, so "end" also shows that the reader comes back out to the outer group.
    QByteArray deep = "{\\rtf1 start";
    deep += QByteArray(10000, '{') + "mid" + QByteArray(10000, '}') + "end}";
    QByteArray deepUnclosed = "{\\rtf1 " + QByteArray(1'000'000, '{') + "x";
    // A run of 100000 digits fits no integer type, yet the word must still end at its space so
    // that b is read as text.
    QByteArray longNumber = "{\\rtf1 a\\fs" + QByteArray(100000, '9') + " b}";
    // Each page number from 20000 to 59999 is selected once and followed by one escaped byte, so
    // the cost of switching code pages is paid 40000 times. The expected text has one é for each.
    QByteArray manyCodePages = "{\\rtf1 ";
    for (int page = 20000; page < 60000; ++page)
        manyCodePages += "\\ansicpg" + QByteArray::number(page) + "\\'e9";
    manyCodePages += "}";
    // A binary count beyond the end of the input swallows the rest, so " after}" is lost, while a
    // negative count skips nothing and b survives. A word or escape cut off by the end of the
    // input adds no text.
    struct Case {
        char const* name;
        QByteArray rtf;
        QString text;
    } const cases[] = {
        {"10000 nested groups", deep, QStringLiteral("startmidend")},
        {"a million unclosed groups", deepUnclosed, QStringLiteral("x")},
        {"huge binary count", "{\\rtf1 before\\bin999999999999 after}", QStringLiteral("before")},
        {"negative binary count", "{\\rtf1 a\\bin-5 b}", QStringLiteral("ab")},
        {"truncated escape", "{\\rtf1 Hello \\'e", QStringLiteral("Hello ")},
        {"truncated word", "{\\rtf1 Hello\\pa", QStringLiteral("Hello")},
        {"trailing backslash", "{\\rtf1 Hello\\", QStringLiteral("Hello")},
        {"huge number", longNumber, QStringLiteral("ab")},
        {"unknown code page", "{\\rtf1\\ansicpg99999 caf\\'e9}", QStringLiteral("caf\u00e9")},
        {"stray closing braces", "{\\rtf1 a}}}}", QStringLiteral("a")},
        {"40000 code pages", manyCodePages, QString(40000, QChar(u'\u00e9'))},
    };
    // The limit of ten seconds covers all cases together. It is wide enough for a slow machine but
    // not for work that grows with the square of these input sizes.
    QElapsedTimer timer;
    timer.start();
    for (auto const& c : cases)
        EXPECT_EQ(RTFReader::plainText(c.rtf), c.text) << c.name;
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(StrictUTF8, InvalidBytesGiveNothing)
{
    // The refused sequences each break a different rule: C0 80 spells NUL in two bytes, ED A0 80
    // is the surrogate U+D800, E2 82 lacks its third byte and F4 90 80 80 would be U+110000. The
    // NUL case passes its length, as a plain literal would be cut at the NUL.
    struct Case {
        char const* name;
        QByteArray bytes;
        // No value means refused. The empty input is valid and gives an empty string.
        std::optional<QString> text;
    } const cases[] = {
        {"ascii", "abc", QStringLiteral("abc")},
        {"empty", "", QString()},
        {"two-byte", "caf\xc3\xa9", QStringLiteral("caf\u00e9")},
        {"four-byte", "\xf0\x9f\x98\x80", QStringLiteral("\U0001F600")},
        {"embedded NUL", QByteArray("a\0b", 3), QString::fromUtf8(QByteArray("a\0b", 3))},
        {"lone continuation", "\x80", std::nullopt},
        {"latin-1 byte", "caf\xe9", std::nullopt},
        {"overlong", "\xc0\x80", std::nullopt},
        {"surrogate", "\xed\xa0\x80", std::nullopt},
        {"truncated", "\xe2\x82", std::nullopt},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
    };
    for (auto const& c : cases) {
        auto text = TextDecoding::utf8(c.bytes);
        EXPECT_EQ(text, c.text) << c.name;
        // A lenient decoder puts U+FFFD in place of bad bytes, so an accepted text must not
        // contain it.
        if (text) {
            EXPECT_FALSE(text->contains(QChar::ReplacementCharacter)) << c.name;
        }
    }
}

TEST(HTMLText, ReadsTextInItsCharset)
{
    // A declared charset is binding: bytes that are invalid in it, or a name that is not known,
    // refuse the whole page instead of falling back to a guess. The UTF-16 case gives its length
    // because every second byte is NUL: 2 bytes of mark and 9 characters of 2 bytes make 20.
    struct Case {
        char const* name;
        QByteArray html;
        std::optional<QString> text;
    } const cases[] = {
        {"plain UTF-8", "<html><body><p>Hello <b>bold</b></p><p>caf\xc3\xa9</p></body></html>", QStringLiteral("Hello bold\ncaf\u00e9")},
        {"meta charset windows-1252", "<html><head><meta charset=\"windows-1252\"></head><body>caf\xe9</body></html>", QStringLiteral("caf\u00e9")},
        {"invalid UTF-8", "<html><head><meta charset=\"utf-8\"></head><body>caf\xe9</body></html>", std::nullopt},
        {"UTF-16 with BOM", QByteArray("\xff\xfe<\0b\0>\0h\0i\0<\0/\0b\0>\0", 20), QStringLiteral("hi")},
        {"unknown charset", "<meta charset=\"no-such-charset\"><p>x</p>", std::nullopt},
        {"image leaves no mark", "<p>a<img src=\"x.png\">b</p>", QStringLiteral("ab")},
    };
    for (auto const& c : cases)
        EXPECT_EQ(HTMLReader::plainText(c.html), c.text) << c.name;
}

TEST(HTMLText, NeverOpensAFileThePageNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto css = dir.filePath(QStringLiteral("style.css"));
    auto png = dir.filePath(QStringLiteral("picture.png"));
    // The files are written and closed before the watch is set up, so the test's own opening of
    // them leaves no event behind.
    for (auto const& path : {css, png}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("p { color: red }");
    }
    // Without IN_NONBLOCK the read below would wait forever in the good case, where no event ever
    // comes. A watch on the directory also reports what happens to the files in it.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN | IN_ACCESS);

    // Both paths go into one arg call, which fills the two places in a single pass, so a percent
    // sign in the first path is not taken for a place to fill.
    auto html = QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"file://%1\"></head>"
                               "<body><p>text<img src=\"file://%2\" width=\"10\" height=\"10\"></p></body></html>")
                    .arg(css, png)
                    .toUtf8();
    EXPECT_EQ(HTMLReader::plainText(html), QStringLiteral("text"));

    char events[4096];
    // With no events the read returns -1. A positive count means at least one open or access was
    // recorded.
    auto bytes = read(watch, events, sizeof events);
    close(watch);
    EXPECT_LE(bytes, 0) << "a file named by the page was opened";
}

TEST(SavedFormText, DatesAreWholeSecondsInUTC)
{
    // The 999 milliseconds are cut off, not rounded up to 09:30:01. The same instant seen from an
    // offset of 3600 seconds, 10:30 local time, is written as 09:30 UTC again.
    auto date = QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0, 999), Qt::UTC);
    EXPECT_EQ(SavedForm::dateText(date), QByteArray("2024-03-01T09:30:00Z"));
    EXPECT_EQ(SavedForm::dateText(date.toOffsetFromUtc(3600)), QByteArray("2024-03-01T09:30:00Z"));

    // An offset is accepted and converted, so 10:30+01:00 equals 09:30Z. A missing zone, a
    // fraction of a second, a space for the T, a one-digit month, hour 24 and a day the calendar
    // lacks are refused: 29 February exists in 2024 but not in 2023.
    struct Case {
        char const* text;
        std::optional<QDateTime> date;
    } const cases[] = {
        {"2024-03-01T09:30:00Z", QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC)},
        {"2024-03-01T10:30:00+01:00", QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC)},
        {"2024-02-29T23:59:59Z", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC)},
        {"2024-03-01T09:30:00.000Z", std::nullopt},
        {"2024-03-01T09:30:00", std::nullopt},
        {"2024-03-01 09:30:00Z", std::nullopt},
        {"2023-02-29T09:30:00Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-3-01T09:30:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(SavedForm::parseDate(c.text), c.date) << c.text;
}

TEST(SavedFormText, UUIDsInTheExact36CharacterForm)
{
    auto id = QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
    EXPECT_EQ(SavedForm::uuidText(id), QByteArray("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    // Letters may be of either case when read, though upper case is written. Three of the refused
    // texts are also 36 characters long, with a G, a dash one place late, or a leading space and
    // the last digit dropped, so checking the length alone would let them through.
    struct Case {
        char const* text;
        bool valid;
    } const cases[] = {
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true}, {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true},
        {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", false}, {"0F1E2D3C4B5A69788796A5B4C3D2E1F0", false},
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG", false}, {"0F1E2D3C-4B5A-6978-8796A-5B4C3D2E1F0", false},
        {" 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F", false},
    };
    for (auto const& c : cases) {
        auto parsed = SavedForm::parseUUID(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(*parsed, id) << c.text;
        }
    }
}

TEST(SavedFormText, Base64IsStandardAndStrict)
{
    // Lengths 0 to 7 meet each remainder of division by three, and so no padding, two signs and
    // one sign. The bytes start at 0xF0 and wrap past 0xFF at the fourth, which is 0x05, so high
    // and low values both occur.
    for (int n = 0; n < 8; ++n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes.append(char(0xF0 + i * 7));
        auto text = SavedForm::base64Text(bytes);
        EXPECT_EQ(text, bytes.toBase64()) << n;
        EXPECT_EQ(SavedForm::parseBase64(text.toStdString()), bytes) << n;
    }
    // Refused are missing or surplus padding, padding before the end, line breaks and the URL
    // alphabet's - and _. The last two texts put the bad character after 16 good letters, beyond
    // the first steps of eight.
    for (char const* bad : {"SGk", "SG\nk=", "SGk=\n", "S=k=", "SGk==", "====", "SG-_", "SGk=SGk=", "SGVsbG8sIHdvcmxk-Q==",
             "SGVsbG8sIHdvcmxkIQ\x80="})
        EXPECT_FALSE(SavedForm::parseBase64(bad)) << bad;
}

// Valid texts of 0 to 40 bytes (through the steps of eight letters and the groups after
// them), each also with one letter replaced by one outside the alphabet, by padding or by a
// letter whose bits padding hides, and short runs of letters drawn from a few: decoded as
// the letter-by-letter rules and the earlier decoder have them, byte for byte or refused.
TEST(SavedFormText, Base64DecodesAsTheLetterByLetterRulesAndTheEarlierDecoder)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20240301);
    std::vector<std::string> texts;
    for (int n = 0; n <= 40; ++n) {
        QByteArray bytes(n, Qt::Uninitialized);
        for (auto& byte : bytes)
            byte = char(random());
        auto text = bytes.toBase64().toStdString();
        texts.push_back(text);
        // A replacement is tried at every position. In a text ending in "==" the letter before the
        // padding carries four bits that no byte uses: A leaves them zero, while B and / set some
        // of them.
        for (std::size_t at = 0; at < text.size(); ++at) {
            for (char replacement : {'-', '=', '\0', '\x80', '\xff', '\n', 'A', '/', 'B'}) {
                texts.push_back(text);
                texts.back()[at] = replacement;
            }
        }
    }
    // A small set makes valid and nearly valid texts common. Q has its low four bits clear, so it
    // may stand before "==", while B may not.
    std::string const few = "QB/+=-\x80";
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 25, 'A');
        for (auto& letter : text)
            letter = few[random() % few.size()];
        texts.push_back(text);
    }
    std::size_t wrong = 0;
    for (auto const& text : texts) {
        auto decoded = SavedForm::parseBase64(text);
        // The counter goes up only on a disagreement, and only the first one is printed,
        // percent-encoded because the text may hold NUL or bytes outside ASCII. The check after
        // the loop reports the total.
        if ((decoded != letterByLetterBase64(text) || decoded != earlierBase64(text)) && wrong++ == 0)
            ADD_FAILURE() << "decoded otherwise: " << QByteArray::fromStdString(text).toPercentEncoding().constData();
    }
    EXPECT_EQ(wrong, 0u) << "of " << texts.size();
}

// A long value's Base64 goes out a few mebibytes at a time: joined, the pieces are the whole
// text, whether each is copied at once or kept (a kept piece is never filled again).
TEST(SavedFormText, Base64InPiecesJoinsToTheWholeText)
{
    // Three bytes make four letters, so a piece cut at any other multiple would carry padding into
    // the middle of the joined text. The sizes below lie on and around the piece boundaries.
    constexpr qsizetype piece = SavedForm::bytesPerBase64Piece;
    for (qsizetype n : {qsizetype(0), qsizetype(1), piece - 1, piece, piece + 1, 2 * piece + 2}) {
        QByteArray bytes(n, Qt::Uninitialized);
        // i * 7 alone repeats every 256 bytes. Adding i / 251 shifts the pattern along, so that a
        // repeated or misplaced stretch shows.
        for (qsizetype i = 0; i < n; ++i)
            bytes[i] = char(i * 7 + i / 251);
        auto whole = bytes.toBase64();
        for (bool keep : {false, true}) {
            QByteArray copied;
            std::vector<QByteArray> kept;
            // Kept pieces are joined only after the call has returned, so a buffer reused between
            // pieces would show as wrong text. The cast makes both branches void, as push_back is.
            SavedForm::base64Pieces(bytes, [&](QByteArray const& text) { keep ? kept.push_back(text) : void(copied += text); });
            for (auto const& text : kept)
                copied += text;
            // EXPECT_EQ would print both texts on failure, which run to megabytes here.
            EXPECT_TRUE(copied == whole) << n << (keep ? " kept" : " copied");
        }
    }
}
