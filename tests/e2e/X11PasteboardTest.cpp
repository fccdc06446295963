/*
 * Runs X11Pasteboard against other clients of a test X server, and checks bytes, offered types and
 * change counts in both directions. The outside clients are xclip, for ordinary copies and pastes,
 * and ScriptedSelectionOwner, which offers a chosen list of targets and records what it is asked
 * for. Where another client copies, a test notes the change count, lets that client take the
 * selection, waits for the count to move and only then reads. Loops over cases keep one
 * pasteboard, so a case also checks that the one before it left nothing behind.
 */
#include "ScriptedSelectionOwner.h"

#include "model/ClipboardItem.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/NoiseImage.h"
#include "support/XServerFixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;
using Behaviour = ScriptedSelectionOwner::Behaviour;

namespace {

// About 8 MB, made once.
QByteArray const& largePng()
{
    // Built at the first call and kept for the whole process, so callers may hold the reference
    // across tests.
    static QByteArray const png = noisePng(1450);
    return png;
}

// Compares without printing megabytes on failure.
::testing::AssertionResult sameBytes(std::optional<QByteArray> const& actual, QByteArray const& expected)
{
    // An empty optional equals no byte array, not even an empty one, so "nothing" and "zero bytes"
    // stay apart.
    if (actual == expected)
        return ::testing::AssertionSuccess();
    if (!actual)
        return ::testing::AssertionFailure() << "got nothing, expected " << expected.size() << " bytes";
    // Stops at the shorter end, so a truncated result reports its own length as the offset: "abc"
    // against "abcd" gives 3.
    auto const diff = std::mismatch(actual->begin(), actual->end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure() << "got " << actual->size() << " bytes, expected " << expected.size()
                                         << "; first difference at " << (diff.first - actual->begin());
}

// The bytes 1 to 255, as a Latin-1 owner may give them.
QByteArray everyByte()
{
    QByteArray bytes;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int b = 1; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

bool contains(std::vector<QByteArray> const& list, QByteArray const& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

class X11PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        x = XServerFixture::start({}, &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use x and
        // general without checking them.
        ASSERT_TRUE(x) << error.toStdString();
        general = X11Pasteboard::create(X11Pasteboard::generalSelection, x->display());
        ASSERT_TRUE(general);
    }

    // Waits until the pasteboard has seen a change after `before`.
    static bool changedSince(Pasteboard& pasteboard, std::int64_t before)
    {
        // Take `before` ahead of the copy: a count read afterwards may already include it, and the
        // wait would see no difference.
        return XServerFixture::waitUntil([&] { return pasteboard.changeCount() != before; });
    }

    // Members are destroyed in reverse order, so general goes first, while the server it is
    // connected to still runs. Keep this order.
    std::unique_ptr<XServerFixture> x;
    std::unique_ptr<X11Pasteboard> general;
};

TEST_F(X11PasteboardTest, OutsideCopiesAreCapturedByteExactAndCountedOnce)
{
    struct Case {
        char const* name;
        QString xclipTarget;
        QByteArray bytes;
        QString type;
    };
    // In the invalid case 0xC3 opens a two-byte sequence that "(" does not continue. Decoding to a
    // QString and encoding again would put replacement characters there, so the case passes only
    // if the bytes are kept as they came.
    Case const cases[] = {
        { "UTF-8 text", "UTF8_STRING", QByteArray("Grüße ✓\nsecond line\n"), PasteboardType::string },
        { "text/plain", "text/plain", QByteArray("plain words"), PasteboardType::string },
        { "HTML", "text/html", QByteArray("<p><b>bold</b> &amp; more</p>"), PasteboardType::html },
        { "invalid UTF-8 kept as bytes", "UTF8_STRING", QByteArray("ab\xff\xfe\xc3(cd"), PasteboardType::string },
        { "8 MB PNG", "image/png", largePng(), PasteboardType::png },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t const before = general->changeCount();
        ASSERT_TRUE(x->offerWithXclip(c.bytes, c.xclipTarget));
        ASSERT_TRUE(changedSince(*general, before));

        EXPECT_EQ(general->types(), QStringList { c.type });
        QElapsedTimer timer;
        timer.start();
        // Only this read is timed, not the capture below. The time is printed for the PNG and no
        // assertion depends on it.
        auto const data = general->dataForType(c.type);
        if (c.type == PasteboardType::png)
            std::printf("[   INFO   ] %lld-byte PNG read from xclip in %lld ms\n", static_cast<long long>(c.bytes.size()),
                static_cast<long long>(timer.elapsed()));
        EXPECT_TRUE(sameBytes(data, c.bytes));

        auto item = ClipboardItem::capture(*general);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->pasteboardTypes(), QStringList { c.type });
        EXPECT_TRUE(sameBytes(item->pasteboardData[c.type], c.bytes));
        // Comes after both the direct read and the capture, so a count moved by either would show
        // here.
        EXPECT_EQ(general->changeCount(), before + 1) << "one copy, one change; reading changes nothing";
    }
}

TEST_F(X11PasteboardTest, WrittenTypesAreServedToOtherClientsByteExact)
{
    QString const text = QStringLiteral("Grüße aus Orlune");
    QByteArray const html("<p>Gr&uuml;&szlig;e</p>");
    std::int64_t const start = general->changeCount();
    // Clearing and declaring add one each and return the new count, and filling in the data adds
    // none: from 5 the count goes to 6, then 7, and stays 7.
    EXPECT_EQ(general->clearContents(), start + 1);
    EXPECT_EQ(general->declareTypes({ PasteboardType::string, PasteboardType::html, PasteboardType::png }), start + 2);
    EXPECT_TRUE(general->setString(text, PasteboardType::string));
    EXPECT_TRUE(general->setData(html, PasteboardType::html));
    EXPECT_TRUE(general->setData(largePng(), PasteboardType::png));
    EXPECT_EQ(general->changeCount(), start + 2) << "our own take-over is counted once, inside the write";

    struct Case {
        QString target;
        QByteArray expected;
    };
    // One string is served in two encodings. "ü" is the single byte FC under STRING and the two
    // bytes C3 BC under the UTF-8 targets. The text has only Latin-1 letters, so toLatin1 loses
    // nothing.
    Case const cases[] = {
        { PasteboardType::string, text.toUtf8() },
        { "UTF8_STRING", text.toUtf8() },
        { "text/plain", text.toUtf8() },
        { "STRING", text.toLatin1() },
        { PasteboardType::html, html },
        { PasteboardType::png, largePng() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_TRUE(sameBytes(x->readWithXclip(c.target), c.expected));
    }
    EXPECT_EQ(x->readWithXclip(), text.toUtf8()) << "plain xclip -o";
    // Split into lines to compare whole names, since "STRING" would also be found inside
    // "UTF8_STRING". A failed read becomes an empty list, and the checks below then fail by name.
    auto const targets = x->readWithXclip("TARGETS").value_or(QByteArray()).split('\n');
    for (QByteArray const name : { "TARGETS", "UTF8_STRING", "STRING", "TEXT", "text/html", "image/png" })
        EXPECT_TRUE(targets.contains(name)) << name.constData();
    EXPECT_FALSE(targets.contains("DELETE"));

    // While we own the selection, reads answer from our own data.
    EXPECT_EQ(general->types(), (QStringList { PasteboardType::string, PasteboardType::html, PasteboardType::png }));
    EXPECT_TRUE(sameBytes(general->dataForType(PasteboardType::png), largePng()));
    EXPECT_EQ(general->changeCount(), start + 2);

    // A plain-text write-back of a clip that holds HTML too.
    auto clip = ClipboardItem::create({ { PasteboardType::string, text.toUtf8() }, { PasteboardType::html, html } }, text,
        std::nullopt);
    clip->writeToPasteboard(*general, true);
    EXPECT_EQ(x->readWithXclip(), text.toUtf8());
    // HTML was on offer from the first write, so getting nothing here shows that the write-back
    // replaced the whole content and not just the text.
    EXPECT_EQ(x->readWithXclip(PasteboardType::html), std::nullopt);

    // Another client copies: we stop serving and the change is counted once.
    std::int64_t const beforeOutside = general->changeCount();
    ASSERT_TRUE(x->offerWithXclip("theirs", "UTF8_STRING"));
    ASSERT_TRUE(changedSince(*general, beforeOutside));
    // The same call answered from our own data before. It must now fetch from the new owner.
    EXPECT_EQ(general->dataForType(PasteboardType::string), QByteArray("theirs"));
    EXPECT_EQ(general->changeCount(), beforeOutside + 1);
}

TEST_F(X11PasteboardTest, FullWriteBackOfACapturedClipRestoresEveryType)
{
    // The length 3 is needed because the data begins with a zero byte, where a plain C string
    // would end and leave the array empty.
    auto clip = ClipboardItem::create({ { PasteboardType::string, "words" }, { PasteboardType::png, largePng() },
                                          { "application/x-orlune-test", QByteArray("\0\1\2", 3) } },
        "words", std::nullopt);
    // With false the clip's other types go out beside the text, where true in the test above left
    // the text alone.
    clip->writeToPasteboard(*general, false);
    for (auto const& [type, bytes] : clip->pasteboardData) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_TRUE(sameBytes(x->readWithXclip(type), bytes));
    }
}

TEST_F(X11PasteboardTest, ProtocolTargetsAreNeverRequestedAndTextAliasesFold)
{
    using Offers = std::vector<ScriptedSelectionOwner::Offer>;
    // `text` is empty when the owner offers no text at all. `expectedRequests` is compared as a
    // set, so neither order nor repeats matter.
    struct Case {
        char const* name;
        Offers offers;
        QStringList types;
        std::optional<QByteArray> text;
        std::vector<QByteArray> expectedRequests;
        bool secret = false;
    };
    // The rich owner's fifteen offers come down to three types. UTF8_STRING stands for the other
    // text targets, the repeated text/html counts once, and the PNG makes the BMP and JPEG
    // unnecessary. In the Latin-1 cases the byte E9 must arrive as C3 A9, and the 255 bytes grow
    // to 383: 127 stay single and 128 take two.
    Case const cases[] = {
        { "a rich owner",
            { { "TIMESTAMP", "" }, { "DELETE", "" }, { "SAVE_TARGETS", "" }, { "MULTIPLE", "" },
                { "INSERT_SELECTION", "" }, { "INSERT_PROPERTY", "" }, { "STRING", "caf\xe9" },
                { "text/html", "<i>x</i>" }, { "UTF8_STRING", "café" }, { "TEXT", "café" }, { "text/plain", "café" },
                { "image/png", "PNGDATA" }, { "image/bmp", "BMPDATA" }, { "image/jpeg", "JPEGDATA" },
                { "text/html", "<i>x</i>" } },
            { PasteboardType::string, PasteboardType::html, PasteboardType::png }, QByteArray("café"),
            { "TARGETS", "UTF8_STRING", "text/html", "image/png" } },
        { "Latin-1 only", { { "STRING", "caf\xe9" } }, { PasteboardType::string }, QByteArray("café"),
            { "TARGETS", "STRING" } },
        { "Latin-1, every byte", { { "STRING", everyByte() } }, { PasteboardType::string }, QString::fromLatin1(everyByte()).toUtf8(),
            { "TARGETS", "STRING" } },
        { "images without PNG are all read", { { "image/bmp", "B" }, { "image/jpeg", "J" } },
            { "image/bmp", "image/jpeg" }, std::nullopt, { "TARGETS", "image/bmp", "image/jpeg" } },
        { "a password manager's secret copy",
            { { "UTF8_STRING", "hunter2" }, { "x-kde-passwordManagerHint", "secret" } },
            { PasteboardType::string, X11Pasteboard::passwordManagerHintType }, QByteArray("hunter2"),
            { "TARGETS", "UTF8_STRING", "x-kde-passwordManagerHint" }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t const before = general->changeCount();
        // A new owner for each case, so its list of requests holds this case's only.
        ScriptedSelectionOwner owner(x->display(), X11Pasteboard::generalSelection, c.offers);
        ASSERT_TRUE(owner.owning());
        ASSERT_TRUE(changedSince(*general, before));

        auto item = ClipboardItem::capture(*general);
        ASSERT_TRUE(item);
        // Equal size together with the containment checks below means the same set of types, in
        // whatever order.
        EXPECT_EQ(item->pasteboardTypes().size(), c.types.size());
        for (auto const& type : c.types)
            EXPECT_TRUE(item->pasteboardData.contains(type)) << type.toStdString();
        EXPECT_EQ(general->dataForType(PasteboardType::string), c.text);
        // Asks for a protocol target outright. DELETE is in no expected list, so a request that
        // reached the owner would fail the check below as well.
        EXPECT_EQ(general->dataForType("DELETE"), std::nullopt);
        EXPECT_EQ(general->currentContentIsSecret(), c.secret);

        // Taken after the last read, so that the requests made by all the calls above are in it.
        auto const requested = owner.requested();
        for (auto const& target : requested)
            EXPECT_TRUE(contains(c.expectedRequests, target)) << "asked for " << target.constData();
        // The loop above finds requests too many, this one finds requests left out.
        for (auto const& target : c.expectedRequests)
            EXPECT_TRUE(contains(requested, target)) << "never asked for " << target.constData();
    }
}

TEST_F(X11PasteboardTest, AnOwnerThatStopsAnsweringGivesNothingWithinTheBound)
{
    struct Case {
        char const* name;
        Behaviour behaviour;
    };
    Case const cases[] = {
        { "lists types, never answers", Behaviour::silentAfterTargets },
        { "dies in the middle of a large transfer", Behaviour::diesMidTransfer },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t const before = general->changeCount();
        // The PNG is offered first, so the reader gets stuck on it while the HTML is still to
        // come.
        ScriptedSelectionOwner owner(x->display(), X11Pasteboard::generalSelection,
            { { "image/png", "P" }, { "text/html", "H" } }, c.behaviour);
        ASSERT_TRUE(owner.owning());
        ASSERT_TRUE(changedSince(*general, before));

        QElapsedTimer timer;
        // Started once the change has been seen, so the limit covers listing the types and the
        // capture, not the wait before them.
        timer.start();
        EXPECT_EQ(general->types(), (QStringList { PasteboardType::png, PasteboardType::html }));
        // A copy that yields no data gives no item at all, rather than one with empty types.
        EXPECT_EQ(ClipboardItem::capture(*general), nullptr);
        EXPECT_LT(timer.elapsed(), 4000) << "a stuck owner must not hold the reader for long";
        EXPECT_FALSE(contains(owner.requested(), "text/html")) << "the rest of a stuck copy is skipped";
    }
    // The next copy reads normally again.
    std::int64_t const before = general->changeCount();
    // Uses the same pasteboard that has just given up on two owners, so state left over from an
    // abandoned transfer would show here.
    ASSERT_TRUE(x->offerWithXclip("after", "UTF8_STRING"));
    ASSERT_TRUE(changedSince(*general, before));
    EXPECT_EQ(general->dataForType(PasteboardType::string), QByteArray("after"));
}

TEST_F(X11PasteboardTest, DragSelectionIsWatchedLikeTheClipboard)
{
    auto drag = X11Pasteboard::create(X11Pasteboard::dragSelection, x->display());
    ASSERT_TRUE(drag);
    std::int64_t const dragBefore = drag->changeCount();
    std::int64_t const generalBefore = general->changeCount();
    // No client has taken the drag selection yet, and that reads as an empty list.
    EXPECT_EQ(drag->types(), QStringList {});
    {
        // The inner block ends the source's life, which the checks after it depend on.
        ScriptedSelectionOwner source(x->display(), X11Pasteboard::dragSelection,
            { { "text/uri-list", "file:///tmp/picture.png\r\n" } });
        ASSERT_TRUE(source.owning());
        ASSERT_TRUE(changedSince(*drag, dragBefore));
        EXPECT_EQ(drag->types(), QStringList { "text/uri-list" });
        EXPECT_EQ(drag->dataForType("text/uri-list"), QByteArray("file:///tmp/picture.png\r\n"));
    }
    // The source exiting empties the selection but is no new copy.
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return drag->types() == QStringList {}; }));
    // Still one above the start: the copy was counted and the loss of its owner was not.
    EXPECT_EQ(drag->changeCount(), dragBefore + 1);
    // The two pasteboards share a server but watch different selections, so a drag must leave the
    // clipboard's count alone.
    EXPECT_EQ(general->changeCount(), generalBefore);
}

}
