/*
 * Holds the piecewise JSON check to the verdicts of the full reader, then tests the positions it
 * reports and its use when a store opens. Bytes go in through feed in pieces of various sizes, and
 * finish closes the text; a refusal arrives as SavedFormError. State carries over from piece to
 * piece, so each run needs a fresh check. The last test goes through the store itself and counts
 * the file reads made before it gives up.
 */
#include "StoreTestFixture.h"

#include "store/ParsedJSON.h"
#include "store/StreamingJSONCheck.h"

#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// A saved file is checked piece by piece while its inventory reads it: a file the strict
// reader could never take is refused at its first bad byte, never one it takes.

namespace {

// Only SavedFormError counts as a refusal; another exception escapes and fails the test.
bool readerAccepts(QByteArray bytes)
{
    try {
        ParsedJSON parsed(bytes, "test");
        return true;
    } catch (SavedFormError const&) {
        return false;
    }
}

// The check fed in pieces of the given size; true when it passes.
bool checkPasses(QByteArray const& bytes, std::size_t piece)
{
    StreamingJSONCheck check("test");
    try {
        // The last piece is cut to the bytes left. An empty text never enters the loop, so its
        // refusal has to come from finish.
        for (qsizetype at = 0; at < bytes.size(); at += qsizetype(piece))
            check.feed(bytes.constData() + at, std::min<std::size_t>(piece, std::size_t(bytes.size() - at)));
        // Text that merely stops too soon, such as "[" or "1e+", has no bad byte for feed to
        // object to; the missing rest shows only here.
        check.finish();
        return true;
    } catch (SavedFormError const&) {
        return false;
    }
}

} // namespace

TEST(StoreStreamingCheck, RefusesWhatTheReaderRefusesAndPassesWhatItTakes)
{
    struct Case {
        QByteArray text;
        bool valid;
    };
    // Puts 200 valid string bytes ahead of a fault, so a bad byte must also be caught after a long
    // plain run.
    QByteArray base64(200, 'Q');
    Case const cases[] = {
        {"[]", true}, {" [ ] \n", true}, {"{}", true}, {"0", true}, {"-0.5e+3", true}, {"12 ", true}, {"\"x\"", true},
        {"[{\"a\": \"" + base64 + "\", \"b\": [true, false, null, -1, 2.5E-2]}]", true},
        {"{\"k\\u00e9\\n\\\"\": \"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}", true},
        {"[[[[[[[[[[]]]]]]]]]]", true},
        {"", false}, {"   ", false}, {"[", false}, {"[1,]", false}, {"[1 2]", false}, {"{\"a\" 1}", false},
        {"{\"a\":1,}", false}, {"{1:2}", false}, {"[}", false}, {"{]", false}, {"[] []", false}, {"01", false},
        {"-", false}, {"1.", false}, {"1e", false}, {"1e+", false}, {".5", false}, {"tru", false}, {"nul", false},
        {"[truex]", false}, {"\"a\x01\"", false}, {"\"\\x\"", false}, {"\"\\u12g4\"", false}, {"\"abc", false},
        {"\"\xc0\xaf\"", false}, {"\"\xed\xa0\x80\"", false}, {"\"\xf4\x90\x80\x80\"", false}, {"\"\xe2\x82\"", false},
        {"[\"" + base64 + "\"" + QByteArray(1, '\0') + "]", false}, {QByteArray(4096, '\0'), false},
        {"[\"" + base64 + "\xff\"]", false},
    };
    for (auto const& c : cases) {
        // Cut to 60 bytes because one case is 4096 bytes long.
        SCOPED_TRACE(c.text.left(60).toStdString());
        EXPECT_EQ(readerAccepts(c.text), c.valid);
        // Pieces of one byte split every escape, literal and multi-byte character: the euro sign,
        // e2 82 ac, arrives in three calls. The largest size, 1048576 bytes, takes each case
        // whole.
        for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(1) << 20})
            EXPECT_EQ(checkPasses(c.text, piece), c.valid) << "pieces of " << piece;
    }
}

// What a reader of the elements is told, by the text between the offsets it is given: the
// elements of a root array, and the names and string values of their members and of their
// members' members, never deeper.
TEST(StoreStreamingCheck, TellsWhereElementsAndTheirStringsBeginAndEnd)
{
    // Turns the callbacks into readable lines. Strings lie inside elements and close before them,
    // so one stack of start offsets serves both: the latest start belongs to whatever ends next.
    class Log : public StreamingJSONCheck::ElementWatcher {
    public:
        explicit Log(QByteArray const& text) : m_text(text) { }
        void elementStarts(std::uint64_t offset) override { m_starts.push_back(offset); }
        void elementEnds(std::uint64_t end) override { record("element", 0, end); }
        void stringStarts(std::uint64_t offset, bool isName, std::size_t depth) override
        {
            m_starts.push_back(offset);
            m_kinds.push_back({isName ? "name" : "value", depth});
        }
        void stringEnds(std::uint64_t end) override
        {
            // The pair is copied out before it is popped. The end callback carries only an offset,
            // so kind and depth must be remembered from the start.
            auto [kind, depth] = m_kinds.back();
            m_kinds.pop_back();
            record(kind, depth, end);
        }
        std::vector<std::string> events;

    private:
        void record(char const* kind, std::size_t depth, std::uint64_t end)
        {
            auto start = m_starts.back();
            m_starts.pop_back();
            // Offsets count from the start of the whole text, not of the piece, and the end is
            // exclusive. In the second case "a" runs from 2 to 5, three bytes with its quotes.
            events.push_back(std::string(kind) + " " + std::to_string(depth) + " " + m_text.mid(qsizetype(start), qsizetype(end - start)).toStdString());
        }
        QByteArray m_text;
        std::vector<std::uint64_t> m_starts;
        std::vector<std::pair<char const*, std::size_t>> m_kinds;
    };
    struct Case {
        QByteArray text;
        std::vector<std::string> events;
    };
    // Events come in the order things end, so an element follows its own strings. "z", "e" and "w"
    // lie at depth three or more and go unreported, and the root string "s" counts as an element,
    // not a value. A root object reports nothing.
    Case const cases[] = {
        {R"([{"a": "x", "b": {"c": "y\"", "d": ["z", {"e": "w"}]}}, "s", 12 ])",
            {"name 1 \"a\"", "value 1 \"x\"", "name 1 \"b\"", "name 2 \"c\"", "value 2 \"y\\\"\"", "name 2 \"d\"",
                R"(element 0 {"a": "x", "b": {"c": "y\"", "d": ["z", {"e": "w"}]}})", "element 0 \"s\"", "element 0 12"}},
        {R"([["a", ["b"]], {}])", {"value 1 \"a\"", "value 2 \"b\"", "element 0 [\"a\", [\"b\"]]", "element 0 {}"}},
        {R"({"a": {"b": "c"}})", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        for (std::size_t piece : {std::size_t(1), std::size_t(1) << 20}) {
            Log log(c.text);
            StreamingJSONCheck check("test");
            // Set before the first piece, or the early starts would be missed.
            check.watchElements(&log);
            for (qsizetype at = 0; at < c.text.size(); at += qsizetype(piece))
                check.feed(c.text.constData() + at, std::min<std::size_t>(piece, std::size_t(c.text.size() - at)));
            check.finish();
            EXPECT_EQ(log.events, c.events) << "pieces of " << piece;
        }
    }
}

TEST_F(StoreTest, AHugeSparseHistoryIsRefusedAtItsFirstPiece)
{
    folder.makeFolder("BrimvaleOrlune");
    auto path = folder.bytesPath("BrimvaleOrlune/ClipHistory.json");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Growing the file this way leaves a hole that reads as zero bytes, and a zero byte can't
    // begin JSON. The cast to off_t comes before the shift because 3 << 30 doesn't fit a 32-bit
    // int.
    ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0) << "3 GiB of holes, far beyond what is kept whole";
    ::close(fd);

    // The unqualified name is the fixture's method; the one with leading colons above is the
    // system call.
    EXPECT_THROW(open(), SavedFormError);
    EXPECT_FALSE(store->persistenceReady);
    // Counts recorded reads of this file alone; a single one shows that the refusal came before a
    // second piece was asked for.
    auto reads = std::count_if(faulty.calls().begin(), faulty.calls().end(),
        [](auto const& c) { return c.first == FileStep::read && c.second.ends_with("ClipHistory.json"); });
    EXPECT_EQ(reads, 1);

    // A long valid start does not change that: the check stops where the text goes wrong.
    folder.write("BrimvaleOrlune/ClipHistory.json", ClipboardStore::encodeHistory(clips(3)).chopped(1) + "x" + QByteArray(8 << 20, ' '));
    // The file now holds a valid history whose last byte is replaced by "x", followed by 8 MiB of
    // spaces. The store is rebuilt so that this opening starts afresh after the failed one.
    rebuild();
    EXPECT_THROW(open(), SavedFormError);
}
