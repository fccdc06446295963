// Our side of a selection, served to other clients: the STRING form of a big text goes out in
// pieces byte-identical to its whole Latin-1 conversion, its length is counted once and off the
// loop, no request copies the text, and a requestor that never reads is left after a while
// without waiting for another request.
#include "platform/x11/X11Latin1Chunks.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11SelectionOwner.h"
#include "support/ResidentMemory.h"
#include "support/Sanitized.h"
#include "support/XServerFixture.h"

#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

using namespace std::chrono_literals;

namespace {

QByteArray wholeLatin1(QByteArray const& utf8) { return QString::fromUtf8(utf8).toLatin1(); }

// The pieces joined; empty with a failure when a piece is too long or none comes before the end.
::testing::AssertionResult joinsTo(QByteArray const& utf8, qsizetype most, QByteArray const& expected)
{
    X11Latin1Chunks pieces(utf8);
    QByteArray joined;
    for (QByteArray piece = pieces.next(most); !piece.isEmpty(); piece = pieces.next(most)) {
        if (piece.size() > most)
            return ::testing::AssertionFailure() << "a piece of " << piece.size() << " bytes for at most " << most;
        joined += piece;
    }
    if (!pieces.atEnd())
        return ::testing::AssertionFailure() << "an empty piece before the end, at " << joined.size();
    if (joined != expected)
        return ::testing::AssertionFailure() << "pieces of at most " << most << " give " << joined.toHex(' ').constData()
                                             << " for " << expected.toHex(' ').constData();
    return ::testing::AssertionSuccess();
}

QByteArray const byteOrderMark("\xEF\xBB\xBF");

TEST(Latin1Chunks, JoinToTheWholeConversionWhereverThePiecesEnd)
{
    struct Case {
        char const* name;
        QByteArray utf8;
    };
    Case const cases[] = {
        {"empty", {}},
        {"ASCII", "plain words"},
        {"up to U+00FF", "caf\xC3\xA9 \xC3\xBF\xC2\xA0"},
        {"above U+00FF", "\xE2\x82\xAC \xE2\x9C\x93 \xE6\xBC\xA2"},
        {"surrogate pairs", "a\xF0\x9F\x98\x80" "b\xF0\x9D\x84\x9E"},
        {"lone continuation bytes", "a\x80 \xBF\xBF"},
        {"sequences cut short inside the text", "a\xE2\x82" "b\xF0\x9F\x98" "c\xC3"},
        {"a sequence cut short at the end", "abc\xF0\x9F\x98"},
        {"overlong forms", "\xC0\x80 \xC1\xBF \xE0\x80\x80 \xF0\x80\x80\x80"},
        {"encoded surrogates", "\xED\xA0\x80\xED\xBF\xBF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"bytes never in UTF-8", "\xF5\xFE\xFF"},
        {"byte order marks", byteOrderMark + "a" + byteOrderMark + byteOrderMark + "b"},
        {"nothing but byte order marks", byteOrderMark + byteOrderMark + byteOrderMark},
        {"a long run of continuation bytes", QByteArray(41, '\x80') + "x\xE2\x82\xAC"},
        {"NUL bytes", QByteArray("a\0\xC3\xA9\0", 5)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray const expected = wholeLatin1(c.utf8);
        EXPECT_EQ(X11Latin1Chunks::length(c.utf8), expected.size());
        for (qsizetype most = 4; most <= c.utf8.size() + 1; ++most)
            ASSERT_TRUE(joinsTo(c.utf8, most, expected));
    }
}

TEST(Latin1Chunks, JoinToTheWholeConversionForAnyMixOfAwkwardBytes)
{
    // Bytes that start, continue, break or never occur in UTF-8, and byte order marks between.
    unsigned char const alphabet[] = {'a', 0, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBB, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xDF,
        0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    QRandomGenerator random(1);
    for (int round = 0; round < 4000; ++round) {
        QByteArray utf8;
        for (int n = random.bounded(1, 16); n > 0; --n)
            utf8 += char(alphabet[random.bounded(int(sizeof alphabet))]);
        if (random.bounded(3) == 0)
            utf8.insert(random.bounded(utf8.size() + 1), byteOrderMark);
        QByteArray const expected = wholeLatin1(utf8);
        ASSERT_EQ(X11Latin1Chunks::length(utf8), expected.size()) << utf8.toHex(' ').constData();
        for (qsizetype most = 4; most <= utf8.size(); ++most)
            ASSERT_TRUE(joinsTo(utf8, most, expected)) << utf8.toHex(' ').constData();
    }
}

// About `size` bytes repeating a pattern of odd length, so that every kind of sequence in it
// falls on the edges of pieces of any even size.
QByteArray awkwardText(qsizetype size)
{
    QByteArray const pattern = byteOrderMark + "a\xF0\x9F\x98\x80\xE2\x82" "b\xC3\xA9\x80\x80\x80\x80\xE2\x82\xAC\xED\xA0\x80\xFF";
    QByteArray text;
    text.reserve(size + pattern.size());
    while (text.size() < size)
        text += pattern;
    return text;
}

TEST(Latin1Chunks, ABigTextIsCountedAndCutAsItIsConvertedWhole)
{
    QByteArray const text = awkwardText(3 << 20);
    QByteArray const expected = wholeLatin1(text);
    EXPECT_EQ(X11Latin1Chunks::length(text), expected.size());
    EXPECT_TRUE(joinsTo(text, 256 * 1024, expected));

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(X11Latin1Chunks::length(text, stopped.get_token()), std::nullopt);
}

// Another client asking for the selection by hand, into a window that listens to nothing: it
// never reads what it is given.
class Requestor {
public:
    explicit Requestor(QByteArray const& display)
        : m_connection(X11SelectionConnection::open(display))
    {
        if (!m_connection)
            return;
        auto* c = m_connection->get();
        m_window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection->root(), 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(c);
    }
    bool connected() const { return m_connection != nullptr; }

    // Asks for the target into a property of its own; answers the property's name.
    QByteArray ask(QByteArray const& target)
    {
        QByteArray const property = "_ASKED_" + QByteArray::number(m_asked++);
        xcb_convert_selection(m_connection->get(), m_window, m_connection->atom("CLIPBOARD"), m_connection->atom(target),
            m_connection->atom(property), XCB_CURRENT_TIME);
        xcb_flush(m_connection->get());
        return property;
    }

    struct Answer {
        QByteArray target;
        QByteArray property;
    };
    // The answers so far, in the order they came; a refusal names no property.
    std::vector<Answer> const& answers()
    {
        // The round trip brings every event the server sent before it.
        m_connection->selectionOwner(XCB_ATOM_PRIMARY);
        while (XcbEvent event { xcb_poll_for_event(m_connection->get()) }) {
            if (eventType(event.get()) != XCB_SELECTION_NOTIFY)
                continue;
            auto const* notify = reinterpret_cast<xcb_selection_notify_event_t const*>(event.get());
            m_answers.push_back({m_connection->atomName(notify->target),
                notify->property == XCB_NONE ? QByteArray() : m_connection->atomName(notify->property)});
        }
        return m_answers;
    }
    bool answered(QByteArray const& property)
    {
        auto const& all = answers();
        return std::any_of(all.begin(), all.end(), [&](Answer const& a) { return a.property == property; });
    }

    // The size an incremental answer announces, read without deleting it (which would ask for
    // the first piece); nothing when the property is not such an answer.
    std::optional<std::uint32_t> announcedSize(QByteArray const& property)
    {
        auto* c = m_connection->get();
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, m_window, m_connection->atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
        if (!reply || reply->type != m_connection->atom("INCR") || xcb_get_property_value_length(reply.get()) != 4)
            return std::nullopt;
        std::uint32_t size = 0;
        std::memcpy(&size, xcb_get_property_value(reply.get()), 4);
        return size;
    }

    // Whether another client (the owner, here) listens to changes of the window's properties.
    bool watched()
    {
        auto* c = m_connection->get();
        XcbReply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_window), nullptr));
        return reply && (reply->all_event_masks & XCB_EVENT_MASK_PROPERTY_CHANGE);
    }

private:
    std::unique_ptr<X11SelectionConnection> m_connection;
    xcb_window_t m_window = XCB_NONE;
    int m_asked = 0;
    std::vector<Answer> m_answers;
};

// The owner alone on a connection of its own, served from the Qt loop.
class LoneOwner {
public:
    LoneOwner(QByteArray const& display, std::chrono::milliseconds transferTimeout)
        : m_connection(X11SelectionConnection::open(display))
    {
        if (!m_connection)
            return;
        m_owner = std::make_unique<X11SelectionOwner>(*m_connection, m_connection->atom("CLIPBOARD"), transferTimeout);
        m_notifier = std::make_unique<QSocketNotifier>(m_connection->fd(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { serve(); });
        // What xcb reads while a request is answered waits in its queue, unseen by the notifier.
        m_sweep.callOnTimeout([this] { serve(); });
        m_sweep.start(10);
        m_owner->takeOwnership([this](xcb_generic_event_t* e) {
            m_owner->handleEvent(e);
            return true;
        });
    }
    bool owning() const { return m_owner && m_owner->owns(); }
    void hold(QByteArray const& text)
    {
        m_owner->declare({PasteboardType::string});
        m_owner->setData(PasteboardType::string, text);
    }

private:
    void serve()
    {
        m_connection->drainEvents([this](xcb_generic_event_t* e) { m_owner->handleEvent(e); });
    }

    std::unique_ptr<X11SelectionConnection> m_connection;
    std::unique_ptr<X11SelectionOwner> m_owner;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_sweep;
};

class SelectionOwnerTest : public ::testing::Test {
protected:
    static constexpr auto transferTimeout = 1000ms;

    void SetUp() override
    {
        QString error;
        x = XServerFixture::start({}, &error);
        ASSERT_TRUE(x) << error.toStdString();
    }

    std::unique_ptr<XServerFixture> x;
};

TEST_F(SelectionOwnerTest, RequestsNeverReadShareTheTextAndAreLeftAfterTheTimeout)
{
    LoneOwner owner(x->display(), transferTimeout);
    ASSERT_TRUE(owner.owning());
    qsizetype const characters = 32 << 20;
    // "é" is two bytes of UTF-8 and one of Latin-1; the test keeps no copy of its own.
    owner.hold(QByteArray("\xC3\xA9").repeated(characters));
    Requestor requestor(x->display());
    ASSERT_TRUE(requestor.connected());
    std::int64_t const start = restartResidentPeak();

    std::size_t const requests = 20;
    std::vector<QByteArray> properties;
    for (std::size_t i = 0; i < requests; ++i)
        properties.push_back(requestor.ask("STRING"));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return requestor.answers().size() == requests; }, 60s));
    for (auto const& property : properties) {
        SCOPED_TRACE(property.constData());
        EXPECT_EQ(requestor.announcedSize(property), std::optional<std::uint32_t>(characters));
    }
    if (!underSanitizer) {
        EXPECT_LT(residentPeakOver(start), 16 << 20) << "no request made a copy of the text's " << (characters >> 20) << " MiB";
    }

    // Left without another request coming; the text they shared goes with the next one held.
    EXPECT_TRUE(requestor.watched()) << "the transfers wait for the requestor meanwhile";
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !requestor.watched(); }, transferTimeout + 10s));
    std::int64_t const holding = statusKB("VmRSS:") * 1024;
    owner.hold("short");
    if (!underSanitizer) {
        EXPECT_LT(statusKB("VmRSS:") * 1024, holding - characters) << "the text is let go";
    }
}

TEST_F(SelectionOwnerTest, AStringRequestWaitsForTheCountWithoutHoldingOtherAnswersBack)
{
    LoneOwner owner(x->display(), transferTimeout);
    ASSERT_TRUE(owner.owning());
    qsizetype const characters = 24 << 20;
    // "ж" is beyond Latin-1: two bytes of UTF-8, one '?'.
    owner.hold(QByteArray("\xD0\xB6").repeated(characters));
    Requestor requestor(x->display());
    ASSERT_TRUE(requestor.connected());
    QByteArray const string = requestor.ask("STRING");
    QByteArray const targets = requestor.ask("TARGETS");
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return requestor.answered(targets); }, 10s));
    ASSERT_FALSE(requestor.answers().empty());
    EXPECT_EQ(requestor.answers().front().target, "TARGETS") << "the count went on beside the loop";

    // A text held while the request waits is the one it gets.
    bool const countEnded = requestor.answered(string);
    qsizetype const later = 300'000;
    owner.hold(QByteArray("\xC3\xBC").repeated(later));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return requestor.answered(string); }, 30s));
    EXPECT_EQ(requestor.announcedSize(string), std::optional<std::uint32_t>(countEnded ? characters : later));
}

TEST_F(SelectionOwnerTest, ABigTextIsReadAsStringByteIdenticalToItsWholeConversion)
{
    auto general = X11Pasteboard::create(X11Pasteboard::generalSelection, x->display());
    ASSERT_TRUE(general);
    QByteArray const text = awkwardText(3 << 20);
    QByteArray const latin1 = wholeLatin1(text);
    ASSERT_TRUE(general->setData(text, PasteboardType::string));

    // Two readers of the Latin-1 form at once, and one of the text itself.
    QStringList const string {"-o", "-selection", "clipboard", "-t", "STRING"};
    QStringList const utf8 {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"};
    std::vector<QProcess*> const readers {
        &x->startBackground("xclip", string), &x->startBackground("xclip", string), &x->startBackground("xclip", utf8)};
    std::vector<QByteArray> out(readers.size());
    ASSERT_TRUE(XServerFixture::waitUntil(
        [&] {
            bool running = false;
            for (std::size_t i = 0; i < readers.size(); ++i) {
                out[i] += readers[i]->readAllStandardOutput();
                running = running || readers[i]->state() != QProcess::NotRunning;
            }
            return !running;
        },
        60s));
    for (std::size_t i = 0; i < readers.size(); ++i)
        out[i] += readers[i]->readAllStandardOutput();
    EXPECT_TRUE(out[0] == latin1) << out[0].size() << " bytes for " << latin1.size();
    EXPECT_TRUE(out[1] == latin1) << out[1].size() << " bytes for " << latin1.size();
    EXPECT_TRUE(out[2] == text) << out[2].size() << " bytes for " << text.size();

    // Once counted, a later read goes at once; another text is counted anew.
    EXPECT_TRUE(x->readWithXclip("STRING") == latin1);
    QByteArray const other = awkwardText(1 << 20).mid(5);
    ASSERT_TRUE(general->setData(other, PasteboardType::string));
    EXPECT_TRUE(x->readWithXclip("STRING") == wholeLatin1(other));
}

}
