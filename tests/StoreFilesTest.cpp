/*
 * Pins down the saved form of histories, clip sets and metadata: what the encoders write, that
 * reading and writing again gives the same bytes, and what the readers refuse. Most tests work on
 * bytes in memory through the static encode and read functions. The later ones use real folders,
 * to check that dates beyond the writable range survive a restart and that an archive file is
 * matched to its archive by id. A reader reports bad input with SavedFormError, and the refusal
 * tests accept no other exception.
 */
#include "StoreTestFixture.h"

#include <rapidjson/document.h>

namespace {

// Keys come back in document order and are not sorted here, so comparing with a sorted list also
// proves the order in which the writer put them.
QStringList keysOf(rapidjson::Value const& object)
{
    QStringList keys;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        keys << QString::fromUtf8(it->name.GetString());
    return keys;
}

// Only SavedFormError counts as a refusal. Another exception type escapes and fails the test, so a
// reader cannot pass by breaking in some other way.
template<class F>
bool readFails(F&& read)
{
    try {
        read();
    } catch (SavedFormError const&) {
        return true;
    }
    return false;
}

class StoreFiles : public StoreTest {
};

TEST_F(StoreFiles, HistoryIsPrettySortedAndKeepsOnlyPresentOptionals)
{
    EXPECT_EQ(ClipboardStore::encodeHistory({}), "[]");
    EXPECT_TRUE(ClipboardStore::readHistory("[]").empty());

    auto plain = clip("plain");
    auto full = ClipboardItem::create({{"text/html", "<b>x</b>"}, {PasteboardType::string, "x"}}, "x", QByteArray("png"));
    // The optional is set but holds a null string. It must still be written, as an empty text,
    // whereas the plain clip has no customName key at all.
    full->customName = QString();
    auto bytes = ClipboardStore::encodeHistory({plain, full});
    // Pins the indentation, two blanks for a clip and four for its keys, with contentHash as the
    // first key.
    EXPECT_TRUE(bytes.contains("\n  {\n    \"contentHash\"")) << bytes.constData();

    rapidjson::Document document;
    document.Parse(bytes.constData());
    ASSERT_TRUE(document.IsArray());
    EXPECT_EQ(keysOf(document[0]), (QStringList {"contentHash", "createdAt", "hotkeyID", "id", "isLocked", "menuTitle", "pasteboardData"}));
    EXPECT_EQ(keysOf(document[1]), (QStringList {"contentHash", "createdAt", "customName", "hotkeyID", "id", "isLocked", "menuTitle",
                                       "pasteboardData", "thumbnailData"}));
    EXPECT_EQ(keysOf(document[1]["pasteboardData"]), (QStringList {"text/html", "text/plain;charset=utf-8"}));
    EXPECT_EQ(QString::fromUtf8(document[1]["customName"].GetString()), QString());
    // The id is written in capitals and without braces.
    EXPECT_EQ(QByteArray(document[0]["id"].GetString()), plain->id().toByteArray(QUuid::WithoutBraces).toUpper());
}

TEST_F(StoreFiles, AnyTextSurvivesTheRoundTrip)
{
    // The first text has JSON's special characters and control characters, with NUL added as a
    // QChar because a literal would end there. The second has multi-byte text, a character outside
    // the basic plane and a Unicode line separator. The third is empty.
    QString const texts[] = {
        QString("quote \" backslash \\ slash / tab \t newline \n return \r bell ") + QChar(7) + QChar(0) + QChar(0x1f),
        QString::fromUtf8("caf\u00e9 \u65e5\u672c \U0001F600 \u2028"),
        QString(),
    };
    for (auto const& text : texts) {
        // The type name is a JSON key, so it carries quotes, a slash and a line break to show that
        // keys are escaped as well as values.
        auto c = ClipboardItem::create({{"x-type/\"odd\"\n", text.toUtf8()}}, text, std::nullopt);
        c->customName = text;
        auto read = ClipboardStore::readHistory(ClipboardStore::encodeHistory({c}));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]->menuTitle, text);
        EXPECT_EQ(read[0]->customName, text);
        EXPECT_EQ(read[0]->pasteboardData, c->pasteboardData);
    }
}

TEST_F(StoreFiles, WholeSecondDatesMakeRewritesByteIdentical)
{
    auto c = clip("dated");
    // The 789 milliseconds are cut off, not rounded up: the time is written as 22:13:20 and not
    // 22:13:21.
    c->createdAt = QDateTime::fromMSecsSinceEpoch(1700000000789, Qt::UTC);
    auto set = ClipSet::create("Work", {c});
    auto first = ClipboardStore::encodeClipSet(*set);
    EXPECT_TRUE(first.contains("\"2023-11-14T22:13:20Z\"")) << first.constData();

    // The first write loses the fraction of a second; from then on nothing more may be lost, so a
    // second write must match the first byte for byte.
    auto reread = ClipboardStore::readClipSet(first);
    EXPECT_EQ(ClipboardStore::encodeClipSet(*reread), first);
    EXPECT_EQ(ClipboardStore::encodeHistory(ClipboardStore::readHistory(ClipboardStore::encodeHistory({c}))),
        ClipboardStore::encodeHistory({c}));
    rapidjson::Document document;
    document.Parse(first.constData());
    EXPECT_EQ(keysOf(document), (QStringList {"clips", "createdAt", "id", "modifiedAt", "name"}));
}

TEST_F(StoreFiles, EveryDateTheWriterWritesReadsBack)
{
    auto at = [](int year, int month, int day, QTime time) { return QDateTime(QDate(year, month, day), time, Qt::UTC); };
    struct Case {
        QDateTime date;
        char const* written;
        // Tells whether savableDate hands the date back untouched. The last moment of 9999 counts
        // as in range with its 999 milliseconds: savableDate keeps them, and only the written text
        // drops them.
        bool inRange;
    } const cases[] = {
        {at(1, 1, 1, QTime(0, 0)), "0001-01-01T00:00:00Z", true},
        {at(9999, 12, 31, QTime(23, 59, 59, 999)), "9999-12-31T23:59:59Z", true},
        // A clock set wrong: kept at the nearest end.
        {at(10000, 1, 1, QTime(0, 0)), "9999-12-31T23:59:59Z", false},
        {at(123456, 6, 1, QTime(12, 0)), "9999-12-31T23:59:59Z", false},
        {at(-1, 12, 31, QTime(23, 59, 59)), "0001-01-01T00:00:00Z", false},
        {at(-4713, 1, 2, QTime(0, 0)), "0001-01-01T00:00:00Z", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(SavedForm::dateText(c.date), c.written);
        // What capture and the store stamp is already within the range.
        auto savable = SavedForm::savableDate(c.date);
        EXPECT_EQ(SavedForm::dateText(savable), c.written);
        EXPECT_EQ(savable == c.date, c.inRange);

        // The same date now goes through whole files, as a clip's creation time and as a set's
        // modification time, because a date the writer produces but the reader refuses would make
        // the file unreadable.
        auto dated = clip("dated");
        dated->createdAt = c.date;
        auto set = ClipSet::create("Work", {dated});
        set->modifiedAt = c.date;
        auto history = ClipboardStore::encodeHistory({dated});
        auto archive = ClipboardStore::encodeClipSet(*set);
        EXPECT_TRUE(history.contains(c.written));
        auto readHistory = ClipboardStore::readHistory(history);
        auto readSet = ClipboardStore::readClipSet(archive);
        ASSERT_EQ(readHistory.size(), 1u);
        EXPECT_EQ(SavedForm::dateText(readHistory[0]->createdAt), c.written);
        EXPECT_EQ(SavedForm::dateText(readSet->modifiedAt()), c.written);
        EXPECT_EQ(ClipboardStore::encodeHistory(readHistory), history);
        EXPECT_EQ(ClipboardStore::encodeClipSet(*readSet), archive);
    }

    // Saved by the store, the next start opens them.
    open();
    // The dates are put straight into the clips, past both ends of the range, so the writer alone
    // has to bring them back into it.
    auto late = clip("late"), early = clip("early");
    late->createdAt = at(10000, 1, 1, QTime(0, 0));
    early->createdAt = at(-1, 1, 1, QTime(0, 0));
    store->history = {late, early};
    store->activeClipSet()->clips = {late};
    store->activeClipSet()->modifiedAt = late->createdAt;
    store->saveHistory();
    store->saveArchives();
    // The store is built anew, so what is checked next comes from the files and not from memory.
    rebuild();
    ASSERT_NO_THROW(open());
    ASSERT_EQ(store->history().size(), 2u);
    EXPECT_EQ(store->history()[0]->createdAt, SavedForm::latestSavableDate());
    EXPECT_EQ(store->history()[1]->createdAt, SavedForm::earliestSavableDate());
    EXPECT_EQ(store->activeClipSet()->modifiedAt(), SavedForm::latestSavableDate());
}

TEST_F(StoreFiles, MetadataIsCompactWithSecondsSince2001)
{
    // This moment is half a second after the start of 2001 in UTC, which is 978307200 seconds
    // after 1970; lastSaved is therefore written as 0.5. Unlike clip dates, it keeps its fraction.
    auto lastSaved = QDateTime::fromMSecsSinceEpoch(978307200500, Qt::UTC);
    auto bytes = ClipboardStore::encodeMetadata({"Work", lastSaved});
    EXPECT_EQ(bytes, R"({"activeClipSetName":"Work","lastSaved":0.5})");
    auto read = ClipboardStore::readMetadata(bytes);
    EXPECT_EQ(read.activeClipSetName, "Work");
    EXPECT_EQ(read.lastSaved, lastSaved);
}

TEST_F(StoreFiles, ReadersRefuseAnythingLooserThanTheWrittenForm)
{
    auto good = ClipboardStore::encodeHistory({clip("x")});
    // Edits a copy, so each case starts from the same good bytes. If a pattern no longer matched,
    // the bytes would stay good, the read would succeed and the case would fail visibly.
    auto edited = [&](char const* from, char const* to) {
        auto bytes = good;
        return bytes.replace(from, to);
    };
    auto id = QByteArray(clip("x")->id().toByteArray(QUuid::WithoutBraces).toUpper());
    // Builds a complete, empty clip set in which only the creation date varies, so a refusal can
    // be put down to that date.
    auto archive = [&](QByteArray const& createdAt) {
        return R"({"clips":[],"createdAt":")" + createdAt + R"(","id":")" + id + R"(","modifiedAt":"2024-01-01T00:00:00Z","name":"W"})";
    };
    struct Case {
        char const* name;
        std::function<void()> read;
    };
    // Each input is wrong in one respect. The NUL case passes its length, since the literal would
    // otherwise end at the NUL. The 200000 open brackets must end in an ordinary refusal and not
    // use up the stack.
    Case const cases[] = {
        {"empty file", [] { ClipboardStore::readHistory(""); }},
        {"truncated", [&] { ClipboardStore::readHistory(good.left(good.size() / 2)); }},
        {"not an array", [] { ClipboardStore::readHistory("{}"); }},
        {"trailing garbage", [&] { ClipboardStore::readHistory(good + "]"); }},
        {"NUL inside", [&] { ClipboardStore::readHistory(QByteArray("[]\0[", 4)); }},
        {"not UTF-8", [&] { ClipboardStore::readHistory(edited("\"menuTitle\": \"x\"", "\"menuTitle\": \"\xff\"")); }},
        {"hotkeyID 1.5", [&] { ClipboardStore::readHistory(edited("\"hotkeyID\": -1", "\"hotkeyID\": 1.5")); }},
        {"missing key", [&] { ClipboardStore::readHistory(edited("\"isLocked\"", "\"isLockedX\"")); }},
        {"braced UUID", [&] { ClipboardStore::readHistory(edited("\"id\": \"", "\"id\": \"{")); }},
        {"fraction in a date", [&] { ClipboardStore::readClipSet(archive("2024-01-01T00:00:00.5Z")); }},
        {"date without zone", [&] { ClipboardStore::readClipSet(archive("2024-01-01T00:00:00")); }},
        {"date as a number", [&] { ClipboardStore::readClipSet(R"({"clips":[],"createdAt":0,"id":")" + id + R"(","modifiedAt":0,"name":"W"})"); }},
        {"lastSaved as text", [] { ClipboardStore::readMetadata(R"({"activeClipSetName":"W","lastSaved":"2024-01-01T00:00:00Z"})"); }},
        {"metadata without name", [] { ClipboardStore::readMetadata(R"({"lastSaved":1})"); }},
        {"identity without id", [] { ClipboardStore::readIdentity(R"({"name":"W"})"); }},
        {"deep nesting", [] { ClipboardStore::readHistory(QByteArray(200000, '[')); }},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(readFails(c.read)) << c.name;

    // A date with a zone offset is accepted, although the writer itself uses Z.
    EXPECT_NO_THROW(ClipboardStore::readClipSet(archive("2024-01-01T02:00:00+02:00")));
    // Reading the identity looks past the clips: a broken clip, missing dates and a lowercase id
    // do not stop it, so an archive can be recognised even when its content cannot be loaded.
    auto withBadClips = R"({"clips":[{"broken":true}],"id":")" + id.toLower() + R"("})";
    EXPECT_EQ(ClipboardStore::readIdentity(withBadClips).id, QUuid::fromString(QString::fromLatin1(id)));
}

TEST_F(StoreFiles, ArchiveIdentityProvesTheFileStillBelongsToItsArchive)
{
    auto set = ClipSet::create("Work");
    auto other = ClipSet::create("Other");
    struct Case {
        char const* name;
        std::function<void(StoreTestFolder&)> make;
        bool belongs;
    };
    // Only a file holding the set's own id belongs to it. The capital suffix in "Work.JSON" shows
    // that the file name is used as given.
    Case const cases[] = {
        {"its own file", [&](auto& f) { f.write("BrimvaleOrlune/ClipSets/Work.JSON", ClipboardStore::encodeClipSet(*set)); }, true},
        {"ClipSets is a file", [](auto& f) { f.write("BrimvaleOrlune/ClipSets", "x"); }, false},
        {"file missing", [](auto& f) { f.makeFolder("BrimvaleOrlune/ClipSets"); }, false},
        {"file is a folder", [](auto& f) { f.makeFolder("BrimvaleOrlune/ClipSets/Work.JSON"); }, false},
        {"another archive's id", [&](auto& f) { f.write("BrimvaleOrlune/ClipSets/Work.JSON", ClipboardStore::encodeClipSet(*other)); }, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder local;
        c.make(local);
        ClipboardStore localStore(*prefs, fileSystem, alerts, [&] { return local.root(); });
        // Every way of not belonging gives the same error, be it a missing file, a folder in its
        // place or a foreign id.
        if (c.belongs)
            EXPECT_EQ(localStore.readArchiveIdentity(set->id(), "Work.JSON"), local.path("BrimvaleOrlune/ClipSets/Work.JSON"));
        else
            EXPECT_EQ(errorOf<ArchiveNameError>([&] { localStore.readArchiveIdentity(set->id(), "Work.JSON"); }), ArchiveNameError::changed);
    }
}

TEST_F(StoreFiles, StoreFolderIsBrimvaleOrluneInTheDataFolder)
{
    EXPECT_EQ(store->storeFolderURL(), folder.root() + "/BrimvaleOrlune");
    EXPECT_EQ(store->archiveFileURL("a.json"), folder.root() + "/BrimvaleOrlune/ClipSets/a.json");
}

} // namespace
