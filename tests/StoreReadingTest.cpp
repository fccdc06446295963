/*
 * Tests the ways a saved clip history gets from bytes to clips: by a parse of the whole file, by a
 * stream fed in pieces, by a store that opens it and by a reload over clips already held. Most
 * inputs start as a real encoding, which is then cut or edited as text so that one chosen fault
 * sits at a known place. A stream has a fixed order of calls: construct it with the file's size,
 * feed the bytes in order, finish, then take the clips. The store tests share a fixture whose file
 * system hook can act between two file steps, which is how a change or an allocation failure lands
 * in the middle of an open.
 */
#include "InjectedAllocationFailure.h"
#include "StoreTestFixture.h"
#include "support/ResidentMemory.h"
#include "support/Sanitized.h"

#include "store/HistoryStream.h"
#include "store/ParsedJSON.h"
#include "store/Sha256.h"
#include "store/StreamDigest.h"

#include <QRandomGenerator>

#include <rapidjson/document.h>

#include <functional>
#include <map>
#include <new>
#include <optional>
#include <tuple>

// The quick paths of reading the saved clips: whole files kept from the inventory, JSON
// parsed without a second look at its text, clips read on several threads, digests hashed
// beside their encoder. Each must give what the plain path gives, errors included.

namespace {

// Puts the text between quotes and parses it as one JSON string. The text is not escaped, so a
// quote or backslash in it would be read as JSON syntax, not as content.
bool strictParserAccepts(QByteArray const& text)
{
    auto json = "\"" + text + "\"";
    // RapidJSON checks the UTF-8 of a string only when the validating flag is given. The in-situ
    // parse writes into its buffer, which is why it runs on the local copy.
    rapidjson::Document document;
    document.ParseInsitu<rapidjson::kParseValidateEncodingFlag>(json.data());
    return !document.HasParseError();
}

} // namespace

TEST(StoreReading, BlockScannableTextIsWhatTheCheckingParserAccepts)
{
    struct Case {
        char const* name;
        QByteArray text;
        bool scannable;
    };
    // Seventy bytes of ASCII reach past two 32-byte boundaries. An insert at 31 is the last byte
    // before the first boundary and one at 32 the first after it; a three-byte character at 31
    // covers bytes 31 to 33, and an insert at 65 or 69 lies beyond byte 64.
    QByteArray run(70, 'a');
    auto runWith = [&](int at, QByteArray const& bytes) { return QByteArray(run).insert(at, bytes); };
    // The refused sequences sit just outside the legal ranges: C0 AF and E0 80 AF are both long
    // spellings of 0x2F, F0 8F BF BF is U+FFFF in four bytes where three do, ED A0 80 is U+D800,
    // and F4 90 80 80 is U+110000, one past the last code point that is accepted above.
    Case const cases[] = {
        {"ASCII", "plain text", true},
        {"two bytes", "caf\xc3\xa9", true},
        {"three bytes", "\xe2\x82\xac", true},
        {"last code point", "\xf4\x8f\xbf\xbf", true},
        {"U+FFFF", "\xef\xbf\xbf", true},
        {"character across a block edge", runWith(31, "\xe2\x82\xac"), true},
        {"overlong two bytes", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"lead byte F5", "\xf5\x80\x80\x80", false},
        {"lone continuation", "\x80", false},
        {"cut short at the end", "ab\xe2\x82", false},
        {"cut short by ASCII", "\xe2\x82z", false},
        {"bad byte last in a block", runWith(31, "\xff"), false},
        {"bad byte first in a block", runWith(32, "\xff"), false},
        {"bad byte deep in ASCII", runWith(69, "\x80"), false},
        {"control byte 0x1A in a block", runWith(3, "\x1a"), false},
        {"control byte 0x1F after a block", runWith(65, "\x1f"), false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(isBlockScannable(c.text.constData(), std::size_t(c.text.size())), c.scannable) << c.name;
        // The comparison runs one way. What matters is that text passed by the scan would also
        // pass the checking parser; text the scan refuses is not put to the parser here.
        if (c.scannable) {
            EXPECT_TRUE(strictParserAccepts(c.text)) << c.name;
        }
    }
}

TEST(StoreReading, TextThatIsNotWellFormedFailsAsTheCheckingParserSays)
{
    // Gives the error's text, or an empty string when the parse succeeds, so input that is wrongly
    // accepted shows up as a mismatch with the expected message.
    auto description = [](QByteArray bytes) {
        try {
            ParsedJSON parsed(bytes, "history");
        } catch (SavedFormError const& error) {
            return error.description().toStdString();
        }
        return std::string();
    };
    // Byte offsets count from zero. The opening bracket is byte 0, "ok" with its quotes is bytes 1
    // to 4, the second string opens at 7, b is at 8 and the bad byte at 9.
    EXPECT_EQ(description(R"(["ok", "b)" "\xff" R"("])"), "history: not valid JSON (Invalid encoding in string. at byte 9)");
    EXPECT_EQ(description(R"(["ok", 1 2])"), "history: not valid JSON (Missing a comma or ']' after an array element. at byte 9)");
    // A raw control byte deep in a long string, where the block scan would have let it pass.
    EXPECT_EQ(description(R"(["ok", ")" + QByteArray(40, 'a') + "\x1b" + R"("])"),
        "history: not valid JSON (Invalid escape character in string. at byte 48)");
    // The same letter comes once as raw UTF-8 and once as an escape, so both the text that needs
    // no rewriting and the text that must be unescaped are checked after a good parse.
    QByteArray good = R"({"a": ["caf)" "\xc3\xa9" R"(", "\u00e9\n"]})";
    ParsedJSON parsed(good, "history");
    EXPECT_EQ(QString::fromUtf8(parsed.root()["a"][0].GetString()), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(QString::fromUtf8(parsed.root()["a"][1].GetString()), QString::fromUtf8("\xc3\xa9\n"));
}

class StoreReadingFiles : public StoreTest {
protected:
    // A history big enough to be read by several threads.
    ClipboardStore::Clips bigClips(int count)
    {
        // Each clip holds 600 KiB, which is 800 KiB of Base64. Forty clips thus give a little over
        // 31 MiB of text and 48 give 37.5 MiB, both above the 24 MiB that the tests assert before
        // they rely on threads. The fill letter repeats after 26 clips, so clips 0 and 26 hold
        // equal bytes under different titles.
        ClipboardStore::Clips result;
        for (int i = 0; i < count; ++i)
            result.push_back(ClipboardItem::create({{PasteboardType::string, QByteArray(600 * 1024, char('a' + i % 26))}},
                QStringLiteral("clip %1").arg(i), std::nullopt));
        return result;
    }

    static QByteArray randomBytes(qsizetype size)
    {
        // The buffer starts uninitialized and each byte is then set from the low eight bits of a
        // random number. The content differs from run to run, so tests compare with the clip they
        // made, never with a fixed value.
        QByteArray bytes(size, Qt::Uninitialized);
        for (auto& byte : bytes)
            byte = char(QRandomGenerator::global()->generate());
        return bytes;
    }
};

TEST_F(StoreReadingFiles, AHistoryReadOnManyThreadsKeepsOrderAndTheFirstError)
{
    auto list = bigClips(48);
    auto encoded = ClipboardStore::encodeHistory(list);
    ASSERT_GT(encoded.size(), 24 * 1024 * 1024);
    auto read = ClipboardStore::readHistory(encoded);
    ASSERT_EQ(read.size(), list.size());
    // Comparing index by index checks the order as well as the content, since clips finished by
    // different threads must still land in their places in the file.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(read[i]->id(), list[i]->id());
        EXPECT_EQ(read[i]->pasteboardData, list[i]->pasteboardData);
    }

    // Two broken clips far apart: the earlier one in the file is the error reported.
    auto broken = encoded;
    // Finds the clip by its id as the file spells it, in upper case without braces, then searches
    // forward from 400 bytes before it, because a field may be written ahead of the id. That step
    // is tiny beside the 800 KiB of data in a clip. A failed ASSERT_GE leaves this lambda only,
    // not the test.
    auto breakClip = [&](int index, QByteArray const& from, QByteArray const& to) {
        auto at = broken.indexOf(from, broken.indexOf(list[index]->id().toByteArray(QUuid::WithoutBraces).toUpper()) - 400);
        ASSERT_GE(at, 0);
        broken.replace(at, from.size(), to);
    };
    // The two clips fail on different fields, so the message tells which one was reported:
    // hotkeyID can only mean clip 30, even if the thread that holds clip 45 fails first.
    breakClip(45, "\"isLocked\"", "\"isLockedX\"");
    breakClip(30, "\"hotkeyID\": -1", "\"hotkeyID\": 1.5");
    try {
        ClipboardStore::readHistory(broken);
        ADD_FAILURE() << "a broken history was read";
    } catch (SavedFormError const& error) {
        EXPECT_TRUE(error.description().contains("hotkeyID")) << error.description().toStdString();
    }
}

// A history read as it streams past, in pieces of any size and on threads when it is long,
// gives what the reader of the whole file gives: the same clips, or the same error (text
// that is not JSON is refused by the check, in words of its own).
TEST_F(StoreReadingFiles, AStreamedHistoryReadsAsTheWholeFileDoes)
{
    auto list = bigClips(40);
    auto big = ClipboardStore::encodeHistory(list);
    ASSERT_GT(big.size(), 24 * 1024 * 1024);
    // Takes the file by value and returns the edited copy, so calls can be nested to break two
    // clips while the unbroken encoding stays usable. The index refers to the list above, so it
    // works only on encodings of that list.
    auto breakClip = [&](QByteArray file, int index, QByteArray const& from, QByteArray const& to) {
        auto at = file.indexOf(from, file.indexOf(list[index]->id().toByteArray(QUuid::WithoutBraces).toUpper()) - 400);
        EXPECT_GE(at, 0);
        return file.replace(at, from.size(), to);
    };
    auto lateBadClip = breakClip(big, 38, "\"isLocked\"", "\"isLockedX\"");

    // Values long enough to be decoded as they stream past (a byte count that is a multiple
    // of 3, and ones that end in one or two padding letters), next to short ones, and the
    // same names twice: fromJSON keeps the first thumbnail and the last entry of a type.
    constexpr qsizetype longValue = 3600 * 1024;
    // The custom name serves as a slot in the encoded text: the fifth clip's is later overwritten
    // with a second thumbnail field, which a clip object could not hold.
    auto named = [](PasteboardData data, std::optional<QByteArray> thumbnail, std::optional<QString> customName = {}) {
        auto clip = ClipboardItem::create(std::move(data), QStringLiteral("long"), std::move(thumbnail));
        clip->customName = customName;
        return clip;
    };
    ClipboardStore::Clips const longList = {
        named({{PasteboardType::string, randomBytes(longValue)}}, randomBytes(longValue + 1)),
        named({{PasteboardType::png, randomBytes(longValue + 2)}, {PasteboardType::string, "short"}}, QByteArray("ABC")),
        named({{"type/one", randomBytes(longValue)}, {"type/two", "short"}}, std::nullopt),
        named({{"type/a", "short"}, {"type/b", randomBytes(longValue)}}, std::nullopt),
        named({{PasteboardType::string, "short"}}, randomBytes(longValue), QStringLiteral("placeholder")),
    };
    // The encoder is given distinct names, so the duplicates are made by editing its text. The
    // third clip ends up with two entries called type/one and the fourth with two called type/a,
    // in each case one long and one short, so keeping the wrong one changes the result.
    auto longs = ClipboardStore::encodeHistory(longList);
    longs.replace("\"type/two\"", "\"type/one\"").replace("\"type/b\"", "\"type/a\"");
    longs.replace("\"customName\": \"placeholder\"", "\"thumbnailData\": \"QUJD\"");
    // The first value is 3,686,400 bytes, or 4,915,200 letters of Base64. The search starts 65,536
    // letters before that length is used up, and in random data a given letter is all but sure to
    // occur in that stretch.
    auto lateInFirstValue = [&](char letter) {
        // Near the end of the value's text, well after its decoding began.
        auto at = longs.indexOf(letter, longs.indexOf("\"pasteboardData\"") + longValue / 3 * 4 - 64 * 1024);
        EXPECT_GT(at, 0);
        return at;
    };
    // sameWords is false for input that both readers refuse but describe differently; for those
    // cases it is enough that neither error is empty.
    struct Case {
        char const* name;
        QByteArray file;
        bool sameWords = true;
    };
    Case const cases[] = {
        {"a short history", ClipboardStore::encodeHistory(clips(5))},
        {"a long history", big},
        {"an empty history", "[ ]"},
        {"not an array", "{\"a\": [1]}"},
        {"elements that are not clips", "[1, \"two\", [3], null]"},
        {"cut short", big.left(big.size() / 2), false},
        {"a NUL byte", QByteArray(big).replace(big.size() / 2, 1, QByteArray(1, '\0')), false},
        {"two clips that do not read", breakClip(lateBadClip, 30, "\"hotkeyID\": -1", "\"hotkeyID\": 1.5")},
        {"a number out of range after a clip that does not read",
            breakClip(breakClip(big, 30, "\"hotkeyID\": -1", "\"hotkeyID\": 1.5"), 35, "\"hotkeyID\": -1", "\"hotkeyID\": 1e999")},
        {"long values", longs},
        {"a long value under an escaped name", QByteArray(longs).replace(longs.indexOf("\"pasteboardData\""), 16, "\"pasteboard\\u0044ata\"")},
        {"a late escape in a long value", QByteArray(longs).replace(lateInFirstValue('/'), 1, "\\/")},
        {"a late letter outside Base64 in a long value", QByteArray(longs).replace(lateInFirstValue('A'), 1, "*")},
        {"a number out of range after a long value", QByteArray(longs).replace("\"thumbnailData\": \"QUJD\"", "\"thumbnailData\": 1e999")},
        {"cut short in a long value", longs.left(lateInFirstValue('A')), false},
    };
    // The error stays empty when the reading succeeds. Clips are added only after the read has
    // returned, so a reading that fails leaves the list empty, and titles and other fields are not
    // part of the comparison.
    struct Outcome {
        std::vector<std::tuple<QUuid, PasteboardData, std::optional<QByteArray>>> clips;
        std::string error;
    };
    // Only a SavedFormError becomes an outcome. Another exception passes through and fails the
    // test, so a crash of the reading is not mistaken for a refusal.
    auto outcomeOf = [](auto&& read) {
        Outcome outcome;
        try {
            for (auto const& clip : read())
                outcome.clips.emplace_back(clip->id(), clip->pasteboardData, clip->thumbnailData);
        } catch (SavedFormError const& error) {
            outcome.error = error.description().toStdString();
        }
        return outcome;
    };
    for (auto const& c : cases) {
        auto whole = outcomeOf([&] { return ClipboardStore::readHistory(c.file); });
        // 4093 leaves a remainder of 1 when divided by 4, so successive pieces end at a different
        // place in a Base64 group of four. Single-byte pieces split every token, but cost one call
        // per byte and are kept to files under 100,000 bytes.
        std::vector<std::size_t> pieces = {4093, std::size_t(1) << 20};
        if (c.file.size() < 100000)
            pieces.push_back(1);
        for (auto piece : pieces) {
            // The whole life of the stream is inside the lambda, because an error may come out of
            // a feed as well as out of finish or takeClips. The last piece is cut to what remains
            // of the file.
            auto streamed = outcomeOf([&] {
                HistoryStream stream(c.file.size());
                for (qsizetype at = 0; at < c.file.size(); at += qsizetype(piece))
                    stream.feed(c.file.constData() + at, std::min<std::size_t>(piece, std::size_t(c.file.size() - at)));
                stream.finish();
                return stream.takeClips();
            });
            if (c.sameWords)
                EXPECT_EQ(streamed.error, whole.error) << c.name << ", pieces of " << piece;
            else
                EXPECT_TRUE(!streamed.error.empty() && !whole.error.empty()) << c.name << ", pieces of " << piece;
            EXPECT_TRUE(streamed.clips == whole.clips) << c.name << ", pieces of " << piece;
        }
    }
}

TEST_F(StoreReadingFiles, KeptBytesAreTheInventoriedOnesAndAreHandedOutOnce)
{
    auto root = folder.path("BrimvaleOrlune");
    folder.write("BrimvaleOrlune/ClipHistory.json", "[12345678]");
    folder.write("BrimvaleOrlune/other", "abc");
    // The predicate picks the files whose bytes are kept in memory; here that is the history and
    // not the file called other.
    auto input = StartupHistoryBackup::inputKeeping(root, fileSystem, [](QString const& path) { return path == "ClipHistory.json"; });
    // Both rewrites keep the length, ten bytes and three bytes, so a comparison of sizes alone
    // would not notice them.
    folder.write("BrimvaleOrlune/ClipHistory.json", "[12345670]");
    folder.write("BrimvaleOrlune/other", "abd");

    // This call has to come first, since it uses up the kept bytes. It succeeds although the disk
    // already holds different ones.
    EXPECT_EQ(*input.verifiedData("ClipHistory.json", fileSystem), QByteArray("[12345678]")) << "the bytes that were hashed";
    EXPECT_EQ(errorOf<Failure>([&] { input.verifiedData("ClipHistory.json", fileSystem); }), Failure::changedOrIncomplete)
        << "a second read goes to the disk";
    EXPECT_EQ(errorOf<Failure>([&] { input.verifiedData("other", fileSystem); }), Failure::changedOrIncomplete) << "not kept";
    // Handing out the kept bytes does not hide the change: the check of the whole source still
    // compares with what is on disk now.
    EXPECT_EQ(errorOf<Failure>([&] { input.verifySourceUnchanged(fileSystem); }), Failure::changedOrIncomplete);
}

TEST_F(StoreReadingFiles, AnOpenRefusesAFileChangedAfterItsBytesWereKept)
{
    saveHistoryFile(clips(3));
    auto original = saved("ClipHistory.json");
    // The new title has the same length as the old one, so the change has to be found by content.
    auto changed = QByteArray(original).replace("clip 1", "clip 9");
    ASSERT_EQ(changed.size(), original.size());
    // The history changes as soon as the inventory has read it, before anything else.
    bool readingHistory = false, done = false;
    // Opening the history arms the hook, and the first later step that is not a read rewrites the
    // file. The done flag keeps this to one rewrite.
    faulty.setHook([&](FileStep step, std::string const& path) {
        if (step == FileStep::openForReading && path.ends_with("ClipHistory.json")) {
            readingHistory = true;
        } else if (readingHistory && step != FileStep::read && !done) {
            done = true;
            folder.write("BrimvaleOrlune/ClipHistory.json", changed);
        }
    });
    EXPECT_EQ(errorOf<Failure>([&] { open(); }), Failure::changedOrIncomplete);
    EXPECT_TRUE(done);
    // A refused open must leave the store as if nothing had been read: no clips, not ready to
    // save, and no hashes that a later save could take for the state of the disk.
    EXPECT_TRUE(store->history().empty());
    EXPECT_FALSE(store->persistenceReady);
    EXPECT_TRUE(store->diskHashes.empty());

    // The hook goes first, so that the new store opens the changed file undisturbed. The file
    // itself was valid; only its change during the open was the reason to refuse it.
    faulty.setHook({});
    rebuild();
    open();
    EXPECT_EQ(historyTitles(), (QStringList {"clip 0", "clip 9", "clip 2"}));
}

TEST(StoreReading, ADigestHashedBesideItsProducerIsTheDigestOfTheWholeStream)
{
    QByteArray stream(41 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < stream.size(); ++i)
        stream[i] = char((i * 131) >> 7);
    auto expected = Sha256::hexDigest(stream);
    // The sizes leave different remainders of the 41 MiB and 7 bytes: 41 pieces of 1 MiB leave 7
    // bytes, ten of the second size leave 1 MiB less 3 bytes, and four of the third leave 5 MiB
    // and 19 bytes.
    for (std::size_t piece : {std::size_t(1) << 20, std::size_t(4 * 1024 * 1024 + 1), std::size_t(9 * 1024 * 1024 - 3)}) {
        StreamDigest digest;
        // An update of no bytes before the first real one must not alter the digest.
        digest.update(stream.constData(), 0);
        for (qsizetype at = 0; at < stream.size(); at += qsizetype(piece))
            digest.update(stream.constData() + at, std::min<std::size_t>(piece, std::size_t(stream.size() - at)));
        EXPECT_EQ(digest.hexDigest(), expected) << piece;
    }
    StreamDigest empty;
    EXPECT_EQ(empty.hexDigest(), Sha256::hexDigest(QByteArray()));
}

// A long value is decoded as it streams past: what the reading holds is the clip's bytes,
// never its Base64 text beside them.
TEST_F(StoreReadingFiles, ALongValueIsHeldOnceAsItsBytes)
{
    if (underSanitizer)
        GTEST_SKIP() << "a sanitizer's allocator holds freed memory back";
    // The piece size divides by 3, so 768 KiB becomes exactly 1 MiB of Base64 without padding and
    // the 64 pieces join into one valid value. It also divides by 4, as filling by 32-bit words
    // requires.
    constexpr qsizetype decoded = 48 * 1024 * 1024;
    constexpr qsizetype piece = 768 * 1024;
    auto file = ClipboardStore::encodeHistory({clip("x")});
    // The one byte x is eA== in Base64. Adding 1 steps over the quote, and turns a failed search
    // into 0, which the assertion catches. The tail then starts after those four letters, at the
    // closing quote.
    auto valueAt = file.indexOf("\"eA==\"") + 1;
    ASSERT_GT(valueAt, 0);
    auto head = file.left(valueAt);
    auto tail = file.mid(valueAt + 4);

    // Measuring starts after the small template is built, so the peak covers the stream, the
    // pieces and the clips taken from it.
    auto before = restartResidentPeak();
    HistoryStream stream(head.size() + decoded / 3 * 4 + tail.size());
    stream.feed(head.constData(), std::size_t(head.size()));
    Sha256 hash;
    QByteArray bytes(piece, Qt::Uninitialized);
    for (qsizetype done = 0; done < decoded; done += piece) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), piece / 4);
        // The source is hashed piece by piece because keeping a second copy of the 48 MiB for
        // comparison would count towards the peak.
        hash.update(bytes.constData(), std::size_t(piece));
        auto text = bytes.toBase64();
        stream.feed(text.constData(), std::size_t(text.size()));
    }
    stream.feed(tail.constData(), std::size_t(tail.size()));
    stream.finish();
    auto read = stream.takeClips();
    // The limit below comes to about 69 MiB. The Base64 text alone is 64 MiB, so holding it
    // together with the 48 MiB of bytes would go well past that.
    auto peak = residentPeakOver(before);

    ASSERT_EQ(read.size(), 1u);
    auto const& value = read[0]->pasteboardData.at(PasteboardType::string);
    EXPECT_EQ(value.size(), decoded);
    EXPECT_EQ(Sha256::hexDigest(value), hash.hexDigest());
    // Beside the bytes: the value's first mebibytes, read before its decoding began, and a piece.
    EXPECT_LT(peak, decoded + decoded / 10 + 16 * 1024 * 1024) << "peak " << peak / 1024 / 1024 << " MiB";
}

// A reload reads the file as the open does, on either road. A clip the file holds with the
// bytes of a clip held now takes those bytes, so that reading back an unchanged history does
// not hold its data twice; a clip another program changed takes its new bytes.
TEST_F(StoreReadingFiles, AReloadSharesTheBytesOfTheClipsHeld)
{
    auto picture = [](qsizetype size, char fill, std::optional<QByteArray> thumbnail) {
        return ClipboardItem::create({{PasteboardType::png, QByteArray(size, fill)}}, QString(), std::move(thumbnail));
    };
    // Streamed, it is read on several threads, and one value is decoded as it streams past.
    ClipboardStore::Clips ours;
    for (int i = 0; i < 8; ++i)
        ours.push_back(picture(2 << 20, char('a' + i), QByteArray(4096, char('A' + i))));
    ours.push_back(picture(7 << 19, 'z', std::nullopt));
    ours.push_back(clip("text"));
    // The copy shares its clips with the first list. Replacing or erasing an element changes only
    // this list, and the reference below stays valid because the first list no longer grows.
    auto theirs = ours;
    auto const& changed = ours[2];
    // The replacement keeps the id, the size and even the old content hash while its bytes differ.
    // A reload that trusted the hash instead of the bytes would bring back the old picture.
    theirs[2] = ClipboardItem::restore(changed->id(), {{PasteboardType::png, QByteArray(2 << 20, '#')}}, changed->menuTitle,
        changed->thumbnailData, changed->contentHash, changed->createdAt);
    // Erasing one clip shifts those after it, so held clips cannot be matched by position.
    theirs.erase(theirs.begin() + 5);
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "read whole");
        saveHistoryFile(ours);
        rebuild();
        // A threshold of 0 makes a file of this size stream. It is set after the rebuild and
        // before the open, so that the open and the reload both take that road.
        if (streamed)
            store->historyStreamedFrom = 0;
        open();
        // The map keeps the old clips alive through the reload. Without it their buffers could be
        // freed and the addresses used again, and equal pointers would prove nothing.
        std::map<QUuid, std::shared_ptr<ClipboardItem>> held;
        for (auto const& c : store->history())
            held[c->id()] = c;
        saveHistoryFile(theirs);
        store->reloadHistoryFromDisk();
        ASSERT_TRUE(alerts.shown().empty());
        EXPECT_EQ(ClipboardStore::encodeHistory(store->history()), saved("ClipHistory.json"));
        ASSERT_EQ(store->history().size(), theirs.size());
        for (auto const& now : store->history()) {
            auto const& was = *held.at(now->id());
            for (auto const& [type, bytes] : now->pasteboardData) {
                // Addresses are compared, not contents: they must be equal for every clip but the
                // changed one, and different for that one.
                EXPECT_EQ(bytes.constData() == was.pasteboardData.at(type).constData(), now->id() != changed->id())
                    << now->id().toString().toStdString();
            }
            // This holds for the changed clip too: its thumbnail stayed the same, so that part is
            // still shared although the picture is new.
            if (now->thumbnailData) {
                EXPECT_EQ(now->thumbnailData->constData(), was.thumbnailData->constData());
            }
        }
    }
}

// Reload after reload of a long history holds what the open held: the file streams past and
// is never held whole, the clips read share the bytes held, and what passed through memory
// goes back to the system.
TEST_F(StoreReadingFiles, ReloadsOfALongHistoryHoldWhatTheOpenHeld)
{
    if (underSanitizer)
        GTEST_SKIP() << "a sanitizer's allocator holds freed memory back";
    constexpr qsizetype pictureBytes = 2 << 20;
    constexpr int pictures = 48;
    constexpr std::int64_t decoded = std::int64_t(pictures) * pictureBytes;
    {
        // The list lives in its own block so that its 96 MiB are released before the measuring
        // begins.
        ClipboardStore::Clips list;
        for (int i = 0; i < pictures; ++i)
            list.push_back(ClipboardItem::create({{PasteboardType::png, QByteArray(pictureBytes, char(i))}}, QString(), std::nullopt));
        saveHistoryFile(list);
    }
    rebuild();
    store->historyStreamedFrom = 32 << 20;
    auto start = restartResidentPeak();
    open();
    // What the open added to resident memory is the baseline. Growth is later measured against it
    // and not against the previous reload, so small leaks add up over the three rounds.
    auto opened = statusKB("VmRSS:") * 1024 - start;
    for (int reload = 1; reload <= 3; ++reload) {
        SCOPED_TRACE(reload);
        auto before = restartResidentPeak();
        store->reloadHistoryFromDisk();
        auto peak = residentPeakOver(before);
        auto grown = statusKB("VmRSS:") * 1024 - start - opened;
        ASSERT_TRUE(alerts.shown().empty());
        ASSERT_EQ(store->history().size(), std::size_t(pictures));
        // The clips are 96 MiB decoded, and about 128 MiB as Base64. The peak must stay under 72
        // MiB, which a reload that held a full second copy would exceed, and lasting growth under
        // 24 MiB.
        EXPECT_LT(peak, decoded * 3 / 4) << "peak " << (peak >> 20) << " MiB over " << (decoded >> 20) << " MiB of clips";
        EXPECT_LT(grown, decoded / 4) << "grown by " << (grown >> 20) << " MiB since the open";
    }
}

// Running out of memory while a history is read is told as what it is, on both roads:
// neither damage nor the end of the process (on a reader thread it once was), and the files
// stay as they were.
TEST_F(StoreReadingFiles, RunningOutOfMemoryIsToldAsSuchAndChangesNothing)
{
    if (!InjectedAllocationFailure::available())
        GTEST_SKIP() << "the allocator cannot be replaced here";
    auto longClip = ClipboardItem::create({{PasteboardType::png, randomBytes(2 * 1024 * 1024)}}, QString(), std::nullopt);
    auto withLongClip = clips(3);
    withLongClip.insert(withLongClip.begin() + 1, longClip);
    auto shortFile = ClipboardStore::encodeHistory(clips(3));
    auto longFile = ClipboardStore::encodeHistory(withLongClip);
    auto manyThreadsFile = ClipboardStore::encodeHistory(bigClips(40));
    // The size announced to the stream is separate from the bytes fed. The first case announces 16
    // MiB for a short file so that reader threads are used without a large input.
    auto streamed = [](QByteArray const& file, std::int64_t listedSize) {
        HistoryStream stream(listedSize);
        for (qsizetype at = 0; at < file.size(); at += 4093)
            stream.feed(file.constData() + at, std::min<std::size_t>(4093, std::size_t(file.size() - at)));
        stream.finish();
        return stream.takeClips();
    };
    auto onReaders = [] { return InjectedAllocationFailure::onOtherThreads(); };
    auto ofLongValues = [] { return InjectedAllocationFailure::ofAtLeast(1024 * 1024); };
    // The failure is stored as a function because it acts for as long as its object lives; each
    // case makes a fresh one just around its read.
    struct Case {
        char const* name;
        std::function<InjectedAllocationFailure()> failing;
        std::function<ClipboardStore::Clips()> read;
        std::size_t clipCount;
    };
    Case const cases[] = {
        {"the stream's reader threads", onReaders, [&] { return streamed(shortFile, 16 * 1024 * 1024); }, 3},
        {"a stream of long values", ofLongValues, [&] { return streamed(longFile, longFile.size()); }, 4},
        {"the whole file's reader threads", onReaders, [&] { return ClipboardStore::readHistory(manyThreadsFile); }, 40},
        {"the whole file", ofLongValues, [&] { return ClipboardStore::readHistory(longFile); }, 4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::exception_ptr error;
        {
            // The block ends the injected failure before the error is examined, since building the
            // message and reading again need memory themselves.
            auto failing = c.failing();
            try {
                c.read();
            } catch (...) {
                error = std::current_exception();
            }
            // Shows that the failure really struck. Without this a case could pass through
            // allocations that were never refused.
            EXPECT_GT(failing.failures(), 0);
        }
        EXPECT_THROW(std::rethrow_exception(error), std::bad_alloc);
        auto told = ClipboardStore::localizedDescription(error);
        EXPECT_TRUE(told.contains("ran out of memory") && !told.contains("JSON") && !told.contains("Base64")) << told.toStdString();
        EXPECT_EQ(c.read().size(), c.clipCount) << "read again with memory enough";
    }

    // The opening road, from the bytes the inventory kept to the clips, and the reload.
    saveHistoryFile(withLongClip);
    auto original = saved("ClipHistory.json");
    // Optional, because the failure has to begin part way through the open, from inside the hook.
    std::optional<InjectedAllocationFailure> failing;
    bool readingHistory = false;
    // The history is first read with memory enough. The next step that is not a read switches the
    // failure on, once, so it strikes when the kept bytes are turned into clips.
    faulty.setHook([&](FileStep step, std::string const& path) {
        if (step == FileStep::openForReading && path.ends_with("ClipHistory.json"))
            readingHistory = true;
        else if (readingHistory && step != FileStep::read && !failing)
            failing.emplace(InjectedAllocationFailure::ofAtLeast(1024 * 1024));
    });
    std::exception_ptr error;
    try {
        open();
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(failing);
    EXPECT_GT(failing->failures(), 0);
    // The failure and the hook both end here, before the checks and the next open allocate memory
    // of their own.
    failing.reset();
    faulty.setHook({});
    EXPECT_THROW(std::rethrow_exception(error), std::bad_alloc);
    EXPECT_TRUE(ClipboardStore::reasonLine(QStringLiteral("Orlune has not opened your saved clips"), error).contains("ran out of memory"));
    EXPECT_TRUE(store->history().empty());
    EXPECT_FALSE(store->persistenceReady);
    EXPECT_EQ(saved("ClipHistory.json"), original);

    rebuild();
    open();
    ASSERT_EQ(store->history().size(), 4u);
    {
        // Unlike the open, a reload does not throw: it reports through one alert and keeps the
        // four clips it had.
        auto failingReload = InjectedAllocationFailure::ofAtLeast(1024 * 1024);
        store->reloadHistoryFromDisk();
    }
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_TRUE(alerts.shown()[0].informativeText.contains("ran out of memory")) << alerts.shown()[0].informativeText.toStdString();
    EXPECT_EQ(store->history().size(), 4u);
    EXPECT_EQ(saved("ClipHistory.json"), original);
}
