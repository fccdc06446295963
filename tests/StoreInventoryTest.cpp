/*
 * Builds real folder trees with StoreTestFolder, takes an inventory of them, and checks what it
 * lists, what it refuses and how an Input holds later reads to it. In the change tests the order
 * is fixed: lay out the tree, take the Input, alter the tree, then ask for bytes or for a proof of
 * the whole tree. failureOf turns a thrown Failure into a plain value, so tables of cases can
 * compare it.
 */
#include "StoreTestFolder.h"
#include "support/FaultyFileSystem.h"

#include "store/StartupHistoryBackup.h"

#include <QCryptographicHash>

#include <cerrno>
#include <functional>

using namespace StartupHistoryBackup;

namespace {

// SHA-256 as lower-case hex, the spelling that entries are compared in.
QString digest(QByteArray const& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Catches Failure alone: another exception type passes through and fails the test. When nothing is
// thrown the result is nullopt, which equals no case, so a missing error fails the comparison too.
template<class F>
std::optional<Failure::Case> failureOf(F&& f)
{
    try {
        f();
    } catch (Failure const& failure) {
        return failure.which();
    }
    return std::nullopt;
}

class StoreInventory : public ::testing::Test {
protected:
    QString root() const { return folder.path(QStringLiteral("BrimvaleOrlune")); }
    // Takes a new inventory at each call. A test that looks for a change must keep the Input it
    // got before the change.
    Input input() { return Input{root(), inventory(root(), fs), nullptr}; }

    StoreTestFolder folder;
    PosixFileSystem fs;
};

TEST_F(StoreInventory, ListsEveryFileAndFolderSortedWithSizeAndDigest)
{
    // 1048576 and 1048577 bytes: one file ends exactly at 1 MiB and the other one byte past it,
    // where a digest fed in pieces could lose or repeat the tail.
    QByteArray mebibyte(1024 * 1024, 'a');
    QByteArray overMebibyte = mebibyte + "b";
    folder.write("BrimvaleOrlune/ClipSets/Work.json", "{}");
    folder.write("BrimvaleOrlune/ClipHistory.json", "[]");
    folder.write("BrimvaleOrlune/.hidden", "secret");
    folder.write("BrimvaleOrlune/empty", "");
    folder.write("BrimvaleOrlune/big/exact", mebibyte);
    folder.write("BrimvaleOrlune/big/over", overMebibyte);
    folder.makeFolder("BrimvaleOrlune/ClipSets/Nested/Deeper");

    auto result = inventory(root(), fs);
    ASSERT_TRUE(result);
    // The order counts, as the vectors are compared element by element. Names sort by character
    // code: "." comes before "C", and "C" before "b", so big/ follows ClipSets/.
    std::vector<Entry> expected = {
        {".hidden", 6, digest("secret")},
        {"ClipHistory.json", 2, digest("[]")},
        {"ClipSets/Work.json", 2, digest("{}")},
        {"big/exact", 1048576, digest(mebibyte)},
        {"big/over", 1048577, digest(overMebibyte)},
        {"empty", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    EXPECT_EQ(result->entries, expected);
    // Every level is listed in its own right, a parent before its children. "big" is there
    // although only files were written below it.
    EXPECT_EQ(result->directories, (std::vector<QString>{"ClipSets", "ClipSets/Nested", "ClipSets/Nested/Deeper", "big"}));
    EXPECT_EQ(*input().verifiedData("empty", fs), QByteArray());
}

TEST_F(StoreInventory, EmptyFolderAndFoldersOnly)
{
    folder.makeFolder("BrimvaleOrlune");
    auto empty = inventory(root(), fs);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_TRUE(empty->directories.empty());
    folder.makeFolder("BrimvaleOrlune/a/b");
    auto foldersOnly = inventory(root(), fs);
    EXPECT_TRUE(foldersOnly->entries.empty());
    // "a" and "a/b": one entry for each level.
    EXPECT_EQ(foldersOnly->directories.size(), 2u);
}

TEST_F(StoreInventory, MissingFolderHasNoInventoryUntilItAppears)
{
    // Absence is a state that can be proved. The Input holds no inventory, its proof passes while
    // the folder is still missing, and an empty folder appearing is enough to make it fail.
    auto missing = input();
    EXPECT_FALSE(missing.inventory);
    EXPECT_FALSE(missing.verifiedData("ClipHistory.json", fs));
    EXPECT_NO_THROW(missing.verifySourceUnchanged(fs));
    folder.makeFolder("BrimvaleOrlune");
    EXPECT_EQ(failureOf([&] { missing.verifySourceUnchanged(fs); }), Failure::changedOrIncomplete);
}

TEST_F(StoreInventory, RefusesAnythingButFoldersAndRegularFiles)
{
    struct Case {
        char const* name;
        std::function<void(StoreTestFolder&)> make;
    };
    // Links are refused wherever they lead: to a folder, to a file in the same tree or to nothing.
    // The byte 0xff cannot occur in UTF-8, so that name has no faithful QString form.
    Case const cases[] = {
        {"root is a file", [](auto& f) { f.write("BrimvaleOrlune", "x"); }},
        {"root links to a folder", [](auto& f) { f.makeFolder("real"); f.symlink(f.path("real"), "BrimvaleOrlune"); }},
        {"link to a file below", [](auto& f) { f.write("BrimvaleOrlune/a", "x"); f.symlink(f.path("BrimvaleOrlune/a"), "BrimvaleOrlune/b"); }},
        {"dangling link deep below", [](auto& f) { f.makeFolder("BrimvaleOrlune/ClipSets/x"); f.symlink("/nowhere", "BrimvaleOrlune/ClipSets/x/l"); }},
        {"named pipe", [](auto& f) { f.makeFolder("BrimvaleOrlune/ClipSets"); f.fifo("BrimvaleOrlune/ClipSets/p.json"); }},
        {"socket", [](auto& f) { f.makeFolder("BrimvaleOrlune"); f.socket("BrimvaleOrlune/s"); }},
        {"name that is not UTF-8", [](auto& f) { f.makeFolder("BrimvaleOrlune"); f.writeRawName("BrimvaleOrlune", "bad\xff.json"); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, since BrimvaleOrlune is a file in one, a link in another
        // and a folder in the rest.
        StoreTestFolder local;
        c.make(local);
        auto localRoot = local.path("BrimvaleOrlune");
        EXPECT_EQ(failureOf([&] { inventory(localRoot, fs); }), Failure::unsupportedPath);
    }
}

TEST_F(StoreInventory, VerifiedReadsHandOutOnlyInventoriedBytes)
{
    folder.write("BrimvaleOrlune/ClipHistory.json", "0123456789");
    folder.write("BrimvaleOrlune/ClipSets/A.json", "{}");
    auto taken = input();
    // Written after the inventory was taken, so the Input must not know it.
    folder.write("BrimvaleOrlune/metadata.json", "{}");
    EXPECT_EQ(*taken.verifiedData("ClipHistory.json", fs), QByteArray("0123456789"));
    EXPECT_FALSE(taken.verifiedData("metadata.json", fs)) << "not listed, though it exists now";
    // "ClipSets" is listed, but as a folder. That is an error, unlike an unlisted name, which just
    // gives no value.
    EXPECT_EQ(failureOf([&] { taken.verifiedData("ClipSets", fs); }), Failure::unsupportedPath);

    // One byte longer, one byte shorter, and the same ten bytes with the last one changed from 9
    // to 0. Only the digest can tell the third from the original.
    for (QByteArray changed : {QByteArray("0123456789a"), QByteArray("012345678"), QByteArray("0123456780")}) {
        folder.write("BrimvaleOrlune/ClipHistory.json", changed);
        EXPECT_EQ(failureOf([&] { taken.verifiedData("ClipHistory.json", fs); }), Failure::changedOrIncomplete) << changed.constData();
    }
}

TEST_F(StoreInventory, NamesCompareCanonicallyButOpenAsListed)
{
    // "e" followed by U+0301 and the single U+00E9 are canonically equal but are different bytes
    // in a file name.
    QString decomposed = QStringLiteral("ClipSets/Cafe\u0301.json");
    QString composed = QStringLiteral("ClipSets/Caf\u00e9.json");
    folder.write("BrimvaleOrlune/" + decomposed, "{}");
    auto taken = input();
    // The entry keeps the spelling found on disk, because a file system that compares names byte
    // by byte opens the file under no other.
    EXPECT_EQ(taken.inventory->entries.front().path, decomposed);
    EXPECT_EQ(*taken.verifiedData(composed, fs), QByteArray("{}"));
}

TEST_F(StoreInventory, ProofFailsOnAnyChangeOfTheTree)
{
    struct Case {
        char const* name;
        std::function<void(StoreTestFolder&)> change;
    };
    // The move keeps the bytes and alters only the name, the change in place keeps the size at two
    // bytes, and the folder cases touch no file. A proof that compared only sizes, or only files,
    // would miss some of these.
    Case const cases[] = {
        {"file added", [](auto& f) { f.write("BrimvaleOrlune/new", "x"); }},
        {"file removed", [](auto& f) { f.remove("BrimvaleOrlune/ClipHistory.json"); }},
        {"file moved", [](auto& f) { QFile::rename(f.path("BrimvaleOrlune/ClipHistory.json"), f.path("BrimvaleOrlune/old.json")); }},
        {"file changed in place", [](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", "{}"); }},
        {"folder added", [](auto& f) { f.makeFolder("BrimvaleOrlune/ClipSets/new"); }},
        {"folder removed", [](auto& f) { QDir(f.path("BrimvaleOrlune/ClipSets")).removeRecursively(); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder local;
        local.write("BrimvaleOrlune/ClipHistory.json", "[]");
        local.makeFolder("BrimvaleOrlune/ClipSets");
        // Built by hand because input() looks at the fixture's own folder, not at this case's.
        Input taken{local.path("BrimvaleOrlune"), inventory(local.path("BrimvaleOrlune"), fs), nullptr};
        // The proof must pass first, so that the failure below can only come from the change.
        EXPECT_NO_THROW(taken.verifySourceUnchanged(fs));
        c.change(local);
        EXPECT_EQ(failureOf([&] { taken.verifySourceUnchanged(fs); }), Failure::changedOrIncomplete);
    }
}

TEST_F(StoreInventory, PlatformErrorsArePassedOnUnchanged)
{
    folder.write("BrimvaleOrlune/ClipHistory.json", "[]");
    FaultyFileSystem faulty(fs);
    // A path that does not exist gives no value and no error. The EACCES below must not be taken
    // for that.
    EXPECT_FALSE(attributesIfExists(folder.path("nothing"), faulty));

    faulty.failAt(FileStep::linkAttributes, EACCES);
    try {
        attributesIfExists(root(), faulty);
        // FAIL() returns from the test, so a call that wrongly succeeds is reported here.
        FAIL() << "no error";
    } catch (FileSystemError const& error) {
        EXPECT_EQ(error.error(), EACCES);
    }

    // A read error keeps its errno and its type. It is not turned into a Failure, which would say
    // that the folder had changed or holds something unsupported.
    faulty.failAt(FileStep::read, EIO);
    try {
        inventory(root(), faulty);
        FAIL() << "no error";
    } catch (FileSystemError const& error) {
        EXPECT_EQ(error.error(), EIO);
    }
}

} // namespace
