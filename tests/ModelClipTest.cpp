/*
 * Checks ClipboardItem from capture to saved JSON: how title, text, picture and hash follow from
 * the pasteboard entries, what is written back, and what a saved clip must look like to be read.
 * Clips come from captureOf(), which goes through an in-memory pasteboard and derives title and
 * thumbnail, or from create(), which is given them. The picture tests build their own image bytes,
 * whole or cut, so that a wrong type name and undecodable content can be told apart. The JSON
 * helpers further down send a clip through a rapidjson writer and back.
 */
#include "model/ClipboardItem.h"
#include "model/ImageScaling.h"
#include "platform/StringCatalog.h"
#include "support/InMemoryPasteboard.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>

#include <limits>

namespace {

// Encodes in memory through a QBuffer over bytes. The result of write() is checked with EXPECT,
// since gtest's ASSERT macros cannot be used in a function that returns a value.
QByteArray encodeImage(QImage const& image, char const* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before it is encoded.
    image.fill(QColor(200, 40, 40));
    return encodeImage(image, "png");
}

QSize imageSize(QByteArray const& bytes)
{
    auto image = QImage::fromData(bytes);
    return image.size();
}

std::shared_ptr<ClipboardItem> captureOf(std::vector<std::pair<QString, QByteArray>> const& entries)
{
    InMemoryPasteboard pasteboard;
    pasteboard.simulateCopy(entries);
    return ClipboardItem::capture(pasteboard);
}

QString repeated(QString const& unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

QString const imageTitle = localizedString(QStringLiteral("clip.imageTitle"));
QString const defaultTitle = localizedString(QStringLiteral("clip.defaultTitle"));
// The \par at the end gives the plain text a closing line break; a title loses it by trimming.
QByteArray const rtfHello = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 Hello from RTF\\par}";

}

TEST(ClipCapture, TitleIsTrimmedTextCutTo200Characters)
{
    QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, five code points
    // Two code points that make one character; a cut between them would leave half a flag.
    QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // The limit counts characters as a reader sees them: 200 families are 1000 code points and
    // 1600 UTF-16 units. Space is trimmed before the cut and not again after it, so the letter a
    // followed by 40000 spaces and a b keeps 199 of the spaces. Text made of nothing but spaces
    // still gives a clip, with an empty title.
    struct Case {
        char const* name;
        QString text;
        QString title;
    } const cases[] = {
        {"250 letters", repeated(QStringLiteral("a"), 250), repeated(QStringLiteral("a"), 200)},
        {"leading break and spaces", QStringLiteral("\n   Hello world \t\r\n"), QStringLiteral("Hello world")},
        {"250 family emoji", repeated(family, 250), repeated(family, 200)},
        {"flags after spaces", QStringLiteral("   ") + repeated(flag, 201), repeated(flag, 200)},
        {"accents as combining marks", repeated(QStringLiteral("e\u0301"), 205), repeated(QStringLiteral("e\u0301"), 200)},
        {"only spaces", QStringLiteral("  \n\t "), QString()},
        {"exactly 200", repeated(QStringLiteral("x"), 200), repeated(QStringLiteral("x"), 200)},
        // A long text is decoded only as far as its title: these reach past the first pieces.
        {"spaces far beyond the text", QStringLiteral(" word") + repeated(QStringLiteral(" \n"), 30000), QStringLiteral("word")},
        {"text after many spaces", repeated(QStringLiteral("\u00a0 "), 30000) + QStringLiteral("word "), QStringLiteral("word")},
        {"spaces inside, past the first pieces", QStringLiteral("a") + repeated(QStringLiteral(" "), 40000) + QStringLiteral("b"),
            QStringLiteral("a") + repeated(QStringLiteral(" "), 199)},
        {"three-byte characters", repeated(QStringLiteral("\u20ac"), 30000), repeated(QStringLiteral("\u20ac"), 200)},
        {"characters of a hundred marks each", repeated(QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 100), 300),
            repeated(QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 100), 200)},
    };
    for (auto const& c : cases) {
        auto clip = captureOf({{PasteboardType::string, c.text.toUtf8()}});
        ASSERT_TRUE(clip) << c.name;
        EXPECT_EQ(clip->menuTitle, c.title) << c.name;
    }
}

// A capture that finds nothing answers null instead of an empty clip, so callers have to check
// before use.
TEST(ClipCapture, PasteboardWithoutUsableDataGivesNoClip)
{
    InMemoryPasteboard pasteboard;
    pasteboard.simulateOwnerWithoutData(QStringList {PasteboardType::string, PasteboardType::png});
    EXPECT_EQ(ClipboardItem::capture(pasteboard), nullptr) << "types listed, no data";
    pasteboard.simulateOwnerWithoutData(std::nullopt);
    EXPECT_EQ(ClipboardItem::capture(pasteboard), nullptr) << "no type list";
    pasteboard.simulateCopy({});
    EXPECT_EQ(ClipboardItem::capture(pasteboard), nullptr) << "empty list";
}

TEST(ClipCapture, KeepsEveryTypeWithDataAndStartsUnlockedWithoutSlot)
{
    // The length is passed because the data starts with a zero byte, at which the constructor for
    // C strings would stop. The private type is kept byte for byte although it is neither text nor
    // picture.
    auto clip = captureOf({{PasteboardType::string, "hi"}, {QStringLiteral("application/x-private"), QByteArray("\0\1", 2)}});
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->pasteboardData.size(), 2u);
    EXPECT_EQ(clip->pasteboardData.at(QStringLiteral("application/x-private")), QByteArray("\0\1", 2));
    EXPECT_EQ(clip->hotkeyID, -1);
    EXPECT_FALSE(clip->isLocked);
    EXPECT_FALSE(clip->customName);
    EXPECT_FALSE(clip->thumbnailData);
    EXPECT_EQ(clip->contentHash, ClipboardItem::computeContentHash(clip->pasteboardData));
    EXPECT_LE(qAbs(clip->createdAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST(ClipCapture, WhitespaceTextBesideRTFLeavesTitleEmpty)
{
    // Blank text is still valid text: it is trimmed to an empty title and the RTF beside it is not
    // consulted. displayTitle() then falls back to a catalog text, the one for images once a
    // picture is among the entries.
    auto clip = captureOf({{PasteboardType::string, "   \n "}, {PasteboardType::rtf, rtfHello}});
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->menuTitle, QString());
    EXPECT_EQ(clip->displayTitle(), defaultTitle);
    EXPECT_NE(defaultTitle, QStringLiteral("clip.defaultTitle")) << "catalog text missing";

    auto withPicture = captureOf({{PasteboardType::string, "   "}, {PasteboardType::rtf, rtfHello}, {PasteboardType::png, pngOfSize(8, 8)}});
    ASSERT_TRUE(withPicture);
    EXPECT_EQ(withPicture->displayTitle(), imageTitle);
}

TEST(ClipCapture, InvalidUTF8BesideRTFTakesTheRTFText)
{
    // The second is valid as far as any title reaches and cut off in a character at its end.
    for (QByteArray const& text : {QByteArray("caf\xe9 \xff"), "words " + QByteArray(100000, 'x') + "\xc3"}) {
        // One bad byte makes the whole text entry count as absent. In the second text that byte is
        // the last of about 100,000, so a title taken from the first 200 characters without
        // looking at the rest would be wrong.
        auto clip = captureOf({{PasteboardType::string, text}, {PasteboardType::rtf, rtfHello}});
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->menuTitle, QStringLiteral("Hello from RTF"));
        EXPECT_FALSE(clip->plainText());
        EXPECT_FALSE(clip->pasteboardString());
        EXPECT_EQ(clip->bestPlainText(), QStringLiteral("Hello from RTF\n"));
    }
}

TEST(ClipCapture, PNGOnlyClip)
{
    auto png = pngOfSize(128, 32);
    auto clip = captureOf({{PasteboardType::png, png}});
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->menuTitle, QString());
    ASSERT_TRUE(clip->thumbnailData);
    // The longer side is brought to 64, so 128 x 32 is halved to 64 x 16.
    EXPECT_EQ(imageSize(*clip->thumbnailData), QSize(64, 16));
    EXPECT_EQ(clip->displayTitle(), imageTitle);
    EXPECT_NE(imageTitle, QStringLiteral("clip.imageTitle")) << "catalog text missing";

    InMemoryPasteboard pasteboard;
    pasteboard.simulateCopy({{PasteboardType::string, "earlier"}});
    // With true, just text is written. The picture has none, yet the earlier copy is cleared all
    // the same and an empty type list remains.
    clip->writeToPasteboard(pasteboard, true);
    EXPECT_TRUE(pasteboard.entries().empty()) << "plain-text write-back of a picture leaves the pasteboard empty";
    EXPECT_EQ(pasteboard.types(), QStringList {});

    clip->writeToPasteboard(pasteboard, false);
    EXPECT_EQ(pasteboard.declared(), QStringList {PasteboardType::png});
    EXPECT_EQ(pasteboard.dataForType(PasteboardType::png), png);
}

TEST(ClipDisplayTitle, CustomNameThenTitleThenCatalog)
{
    auto clip = ClipboardItem::create({{PasteboardType::string, "text"}}, QStringLiteral("text"), std::nullopt);
    clip->customName = QString();
    EXPECT_EQ(clip->displayTitle(), QStringLiteral("text")) << "an empty custom name is ignored";
    clip->customName = QStringLiteral("Mine");
    EXPECT_EQ(clip->displayTitle(), QStringLiteral("Mine"));
    auto untitled = ClipboardItem::create({{QStringLiteral("text/uri-list"), "file:///x"}}, QString(), std::nullopt);
    EXPECT_EQ(untitled->displayTitle(), defaultTitle);
    auto brokenPicture = ClipboardItem::create({{PasteboardType::png, "not a png"}}, QString(), std::nullopt);
    EXPECT_EQ(brokenPicture->displayTitle(), defaultTitle);
}

TEST(ClipDisplayTitle, OnlyAPictureThatDecodesIsAnImage)
{
    auto png = pngOfSize(40, 30);
    // The header promises a picture; the pixels are missing.
    auto cut = png.left(png.indexOf("IDAT") + 8);
    // The type and the bytes both count. A whole PNG under application/octet-stream is no image,
    // while one filed under the TIFF type is, and one good entry is enough beside a broken one.
    // The 33 bytes of the header alone are the 8 of the PNG signature and the 25 of the IHDR
    // chunk.
    struct Case {
        char const* name;
        PasteboardData data;
        bool image;
    } const cases[] = {
        {"whole PNG", {{PasteboardType::png, png}}, true},
        {"PNG cut after its header", {{PasteboardType::png, cut}}, false},
        {"cut PNG beside a whole one", {{PasteboardType::png, cut}, {PasteboardType::tiff, png}}, true},
        {"header alone", {{PasteboardType::png, png.left(33)}}, false},
        {"no picture type", {{QStringLiteral("application/octet-stream"), png}}, false},
    };
    for (auto const& c : cases) {
        auto made = ClipboardItem::create(c.data, QString(), std::nullopt);
        // Not yet decided, a picture is not named one; what another thread decides for a
        // copy of the entries holds for the clip.
        EXPECT_FALSE(made->knownToContainImage()) << c.name;
        EXPECT_EQ(made->knownDisplayTitle(), defaultTitle) << c.name;
        // The copy stands for the snapshot that another thread would decode.
        // rememberContainsImage() gets it back with the answer, so the clip can tell whether its
        // entries are still the same.
        auto copy = made->pasteboardData;
        made->rememberContainsImage(copy, ClipboardItem::entriesContainImage(copy));
        EXPECT_EQ(made->knownDisplayTitle(), c.image ? imageTitle : defaultTitle) << c.name;
        EXPECT_EQ(made->displayTitle(), c.image ? imageTitle : defaultTitle) << c.name;
        auto captured = captureOf({c.data.begin(), c.data.end()});
        ASSERT_TRUE(captured);
        EXPECT_EQ(captured->displayTitle(), c.image ? imageTitle : defaultTitle) << c.name << ", captured";
    }

    // The answer follows the entries when they are replaced.
    auto clip = ClipboardItem::create({{PasteboardType::png, png}}, QString(), std::nullopt);
    EXPECT_EQ(clip->displayTitle(), imageTitle);
    // Written straight into the map with no call on the clip, so the clip has to notice by itself
    // that its remembered answer no longer fits.
    clip->pasteboardData[PasteboardType::png] = cut;
    EXPECT_EQ(clip->displayTitle(), defaultTitle);
    clip->pasteboardData[PasteboardType::png] = png;
    EXPECT_EQ(clip->displayTitle(), imageTitle);
    // What was decided for entries replaced since is not kept.
    auto stale = clip->pasteboardData;
    clip->pasteboardData[PasteboardType::png] = cut;
    // The answer true fits the whole picture in stale, but the clip holds the cut one by now.
    // Accepting the late answer would name a broken picture an image.
    clip->rememberContainsImage(stale, true);
    EXPECT_FALSE(clip->knownToContainImage());
    EXPECT_EQ(clip->knownDisplayTitle(), defaultTitle);
}

TEST(ClipWriteBack, PlainTextTakesTheBestText)
{
    QByteArray const html = "<html><body><p>Hello <b>HTML</b></p></body></html>";
    // Plain text comes first, and RTF or HTML is converted when it is absent or not valid UTF-8:
    // the byte C3 asks for a continuation byte, which 28 is not. Empty text is valid and therefore
    // wins over the RTF, so nothing is written; nullopt stands for that.
    struct Case {
        char const* name;
        PasteboardData data;
        std::optional<QString> written;
    } const cases[] = {
        {"plain text wins", {{PasteboardType::string, "plain"}, {PasteboardType::rtf, rtfHello}, {PasteboardType::html, html}}, QStringLiteral("plain")},
        {"RTF only", {{PasteboardType::rtf, rtfHello}}, QStringLiteral("Hello from RTF\n")},
        {"invalid UTF-8 falls to HTML", {{PasteboardType::string, "\xc3\x28"}, {PasteboardType::html, html}}, QStringLiteral("Hello HTML")},
        {"RTFD holding RTF", {{PasteboardType::rtfd, rtfHello}}, QStringLiteral("Hello from RTF\n")},
        {"empty text writes nothing", {{PasteboardType::string, ""}, {PasteboardType::rtf, rtfHello}}, std::nullopt},
        {"no text at all", {{QStringLiteral("text/uri-list"), "file:///tmp/a"}}, std::nullopt},
    };
    for (auto const& c : cases) {
        auto clip = ClipboardItem::create(c.data, QString(), std::nullopt);
        InMemoryPasteboard pasteboard;
        pasteboard.simulateCopy({{QStringLiteral("old/type"), "old"}});
        clip->writeToPasteboard(pasteboard, true);
        if (c.written) {
            ASSERT_EQ(pasteboard.entries().size(), 1u) << c.name;
            EXPECT_EQ(pasteboard.entries()[0].first, PasteboardType::string) << c.name;
            EXPECT_EQ(QString::fromUtf8(pasteboard.entries()[0].second), *c.written) << c.name;
        } else {
            EXPECT_TRUE(pasteboard.entries().empty()) << c.name;
        }
    }
}

TEST(ClipWriteBack, WriteTypeWritesOneStoredTypeOrLeavesThePasteboardAlone)
{
    auto clip = ClipboardItem::create({{PasteboardType::string, "a"}, {PasteboardType::html, "<b>a</b>"}}, QStringLiteral("a"), std::nullopt);
    InMemoryPasteboard pasteboard;
    pasteboard.simulateCopy({{QStringLiteral("old/type"), "old"}});
    // Compared after the failed call: a type the clip does not hold must be turned down before the
    // pasteboard is touched, or the old content would be lost.
    auto countBefore = pasteboard.changeCount();

    EXPECT_FALSE(clip->writeType(PasteboardType::png, pasteboard));
    EXPECT_EQ(pasteboard.changeCount(), countBefore);
    EXPECT_EQ(pasteboard.dataForType(QStringLiteral("old/type")), QByteArray("old"));

    EXPECT_TRUE(clip->writeType(PasteboardType::html, pasteboard));
    EXPECT_EQ(pasteboard.declared(), QStringList {PasteboardType::html});
    ASSERT_EQ(pasteboard.entries().size(), 1u);
    EXPECT_EQ(pasteboard.entries()[0].second, QByteArray("<b>a</b>"));

    pasteboard.refuseWrites = true;
    EXPECT_FALSE(clip->writeType(PasteboardType::string, pasteboard)) << "a refused write is reported";
}

TEST(ClipImages, IsImageTypeByMimeDatabaseOrName)
{
    // Names that are no MIME type can pass as well. Merely containing the word is not enough:
    // application/x-quicktime-image-ish is refused, while com.example.QuickTime IMAGE is accepted.
    struct Case {
        char const* type;
        bool image;
    } const cases[] = {
        {"image/png", true}, {"image/svg+xml", true}, {"image/x-icns", true}, {"public.png", true},
        {"Apple PICT pasteboard type", true}, {"com.example.QuickTime IMAGE", true}, {"NeXT TIFF v4.0 pasteboard type", true},
        {"public.html", false}, {"text/html", false}, {"text/plain;charset=utf-8", false}, {"application/x-quicktime-image-ish", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ClipboardItem::isImageType(QString::fromLatin1(c.type)), c.image) << c.type;
}

TEST(ClipImages, MakeImageTriesKnownTypesFirstThenOtherImageEntries)
{
    // The two pictures differ in size, so the size of the result tells which entry was decoded.
    QImage blue(3, 2, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QImage green(5, 4, QImage::Format_RGB32);
    green.fill(Qt::green);
    // A known type that fails to decode does not end the search, so the TIFF is reached behind the
    // broken PNG. Private types come after the known ones and have to be named as images; PNG
    // bytes under text/plain are not tried.
    struct Case {
        char const* name;
        PasteboardData data;
        QSize size;
    } const cases[] = {
        {"broken PNG, valid TIFF", {{PasteboardType::png, "garbage"}, {PasteboardType::tiff, encodeImage(blue, "tiff")}}, {3, 2}},
        {"known type before private", {{QStringLiteral("com.example.bmp"), encodeImage(green, "bmp")}, {PasteboardType::png, encodeImage(blue, "png")}}, {3, 2}},
        {"private type named as an image", {{QStringLiteral("com.example.bmp"), encodeImage(green, "bmp")}}, {5, 4}},
        {"image bytes under a text type", {{QStringLiteral("text/plain"), encodeImage(green, "png")}}, {}},
        {"nothing decodes", {{PasteboardType::png, "x"}, {QStringLiteral("image/jpeg"), "y"}}, {}},
    };
    for (auto const& c : cases) {
        auto image = ClipboardItem::makeImage(c.data);
        // QSize() is -1 x -1, which no decoded image has, so it can stand for no image.
        EXPECT_EQ(image ? image->size() : QSize(), c.size) << c.name;
    }
}

TEST(ClipImages, ThumbnailFitsA64Square)
{
    // The longer side becomes 64 and the other follows: 30 x 90 gives 30 * 64 / 90 = 21.3, so 21.
    // Smaller pictures are enlarged, and a side that would vanish, as 0.064 for 1000 x 1, stays at
    // 1.
    struct Case {
        QSize source;
        QSize thumbnail;
    } const cases[] = {{{128, 32}, {64, 16}}, {{16, 16}, {64, 64}}, {{30, 90}, {21, 64}}, {{1000, 1}, {64, 1}}};
    for (auto const& c : cases) {
        QImage image(c.source, QImage::Format_ARGB32);
        image.fill(Qt::red);
        auto png = ImageScaling::thumbnailPNGData(image, 64);
        ASSERT_TRUE(png);
        EXPECT_EQ(imageSize(*png), c.thumbnail) << c.source.width() << "x" << c.source.height();
    }
    EXPECT_FALSE(ImageScaling::thumbnailPNGData(QImage(), 64));
    EXPECT_FALSE(ImageScaling::thumbnailPNGData(QImage(0, 10, QImage::Format_ARGB32), 64));
}

TEST(ClipImages, HeaderClaimingAHugePictureIsNotDecoded)
{
    // A PNG header for 100000 x 100000 pixels followed by almost nothing.
    auto crc = [](QByteArray const& bytes) {
        // CRC-32 as PNG chunks use it. The checksums are right, so the picture is refused for its
        // size and not for a damaged header.
        quint32 c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            // 0 - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is applied just for set bits.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // PNG numbers are stored with the high byte first: 100000 becomes 00 01 86 A0.
    auto be32 = [](quint32 v) {
        char const bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // The length counts the body alone, while the checksum covers the type and the body.
    auto chunk = [&](QByteArray const& type, QByteArray const& body) { return be32(body.size()) + type + body + be32(crc(type + body)); };
    // Eight bits in each of four channels (colour type 6) make 4 bytes a pixel, so the claimed
    // picture would take 40,000,000,000 bytes decoded. Explicit lengths keep the zero bytes in
    // these literals.
    QByteArray ihdr = be32(100000) + be32(100000) + QByteArray("\x08\x06\x00\x00\x00", 5);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(ImageScaling::looksDecodable(png));
    EXPECT_FALSE(ImageScaling::decode(png));
    auto clip = captureOf({{PasteboardType::png, png}});
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->thumbnailData);
    EXPECT_EQ(clip->displayTitle(), defaultTitle);
    EXPECT_LT(timer.elapsed(), 5000) << "refused from the header, not by running out of memory";
}

TEST(ClipContentHash, SameContentSameHashOtherContentOtherHash)
{
    auto hash = [](PasteboardData const& data) { return ClipboardItem::computeContentHash(data); };
    // With text and no picture, the text entry alone is hashed, together with its type name; a
    // picture beside it counts too. The same text copied from two programs is thus the same clip,
    // even where one adds HTML.
    PasteboardData const text {{PasteboardType::string, "Hello"}};
    EXPECT_EQ(hash(text), hash({{PasteboardType::string, "Hello"}}));
    EXPECT_NE(hash(text), hash({{PasteboardType::string, "Hellp"}}));
    EXPECT_EQ(hash(text), hash({{PasteboardType::string, "Hello"}, {PasteboardType::html, "<b>Hello</b>"}}))
        << "text decides; other entries do not count";
    EXPECT_NE(hash(text), hash({{PasteboardType::rtf, "Hello"}})) << "the type name takes part";
    EXPECT_NE(hash(text), hash({{PasteboardType::string, "Hello"}, {PasteboardType::png, "p"}}));

    // Clips without text or picture: every entry counts, so different files are different clips.
    PasteboardData const fileA {{QStringLiteral("text/uri-list"), "file:///home/u/a.txt"}, {PasteboardType::html, "<a>a</a>"}};
    PasteboardData const fileB {{QStringLiteral("text/uri-list"), "file:///home/u/b.txt"}, {PasteboardType::html, "<a>a</a>"}};
    EXPECT_NE(hash(fileA), hash(fileB));
    EXPECT_NE(hash({{PasteboardType::html, "<p>one</p>"}}), hash({{PasteboardType::html, "<p>two</p>"}}));
    // Joined without framing, both would read abc; a boundary between type and data keeps them
    // apart.
    EXPECT_NE(hash({{QStringLiteral("a"), "bc"}}), hash({{QStringLiteral("ab"), "c"}})) << "entries are framed";
    EXPECT_NE(hash(fileA), hash({}));
    EXPECT_EQ(hash(fileA), hash(PasteboardData(fileA)));
}

// The three cases take different routes: text alone, text with pictures, and neither. The hash is
// a signed 64-bit number, so a negative value is as good as a positive one.
TEST(ClipContentHash, GoldenValuesDoNotChange)
{
    // Hashes are saved with the history; a changed function would make every saved clip look new.
    EXPECT_EQ(ClipboardItem::computeContentHash({{PasteboardType::string, "Hello, world"}}), 741170692145675638);
    EXPECT_EQ(ClipboardItem::computeContentHash({{PasteboardType::string, "Hi"}, {PasteboardType::rtf, "{\\rtf1 Hi}"},
                  {PasteboardType::tiff, "II*"}, {PasteboardType::png, "\x89PNG"}}),
        -3717474583753617508);
    EXPECT_EQ(ClipboardItem::computeContentHash({{QStringLiteral("text/uri-list"), "file:///tmp/a"}}), 3436114625371661618);
}

namespace {

// The writer is a template parameter because compact and pretty output are different rapidjson
// types, and writeJSON() has to serve both.
template<class Writer, class Buffer>
QByteArray writeWith(ClipboardItem const& clip)
{
    Buffer buffer;
    Writer writer(buffer);
    clip.writeJSON(writer);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

QByteArray compactJSON(ClipboardItem const& clip)
{
    return writeWith<rapidjson::Writer<rapidjson::StringBuffer>, rapidjson::StringBuffer>(clip);
}

std::shared_ptr<ClipboardItem> readJSON(QByteArray const& json)
{
    rapidjson::Document document;
    document.Parse(json.constData(), size_t(json.size()));
    // Tells broken JSON text from a clip that is refused: without this a bad test literal would
    // look like an error of fromJSON().
    EXPECT_FALSE(document.HasParseError()) << json.constData();
    return ClipboardItem::fromJSON(document);
}

// Holds the required keys and no optional ones; SGk= is Base64 for Hi. The tests below edit it by
// replacing exact pieces of text, so its spelling and spacing have to match theirs.
QByteArray const minimalClip = R"({"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","pasteboardData":{"text/plain;charset=utf-8":"SGk="},)"
                               R"("menuTitle":"Hi","hotkeyID":-1,"isLocked":false,"contentHash":42,"createdAt":"2024-03-01T09:30:00Z"})";

}

TEST(ClipSavedForm, RoundTripKeepsEveryFieldAndCutsTheDateToSeconds)
{
    // The largest value shows whether the number stays an integer on the way: a double has 53 bits
    // of precision and would round it to 2^63.
    for (auto hash : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), std::int64_t(0)}) {
        auto clip = ClipboardItem::create({{PasteboardType::string, "caf\xc3\xa9"}, {QStringLiteral("application/x-bin"), QByteArray("\0\xff\x01", 3)}},
            QStringLiteral("caf\u00e9 \"quoted\"\n"), QByteArray("\x89PNG", 4));
        clip->contentHash = hash;
        clip->hotkeyID = 42;
        clip->isLocked = true;
        clip->customName = QStringLiteral("Name \U0001F600");
        // The 987 milliseconds are cut off, so 09:30:00 comes back and not 09:30:01.
        clip->createdAt = QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0, 987), Qt::UTC);

        auto pretty = writeWith<rapidjson::PrettyWriter<rapidjson::StringBuffer>, rapidjson::StringBuffer>(*clip);
        for (auto const& json : {compactJSON(*clip), pretty}) {
            auto back = readJSON(json);
            // Equality looks at the ID alone, so the fields are compared one by one below.
            EXPECT_TRUE(*back == *clip);
            EXPECT_EQ(back->pasteboardData, clip->pasteboardData);
            EXPECT_EQ(back->menuTitle, clip->menuTitle);
            EXPECT_EQ(back->thumbnailData, clip->thumbnailData);
            EXPECT_EQ(back->hotkeyID, 42);
            EXPECT_TRUE(back->isLocked);
            EXPECT_EQ(back->contentHash, hash);
            EXPECT_EQ(back->customName, clip->customName);
            EXPECT_EQ(back->createdAt, QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0), Qt::UTC));
        }
    }
}

TEST(ClipSavedForm, WritesSortedKeysAndLeavesOutAbsentOptionals)
{
    // Given in the order b, a, so a sorted result cannot come from the order here.
    auto clip = ClipboardItem::create({{QStringLiteral("b/type"), "2"}, {QStringLiteral("a/type"), "1"}}, QString(), std::nullopt);
    rapidjson::Document document;
    auto json = compactJSON(*clip);
    document.Parse(json.constData(), size_t(json.size()));
    // rapidjson keeps members in the order of the text, so these lists show the order written.
    QStringList keys, types;
    for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it)
        keys << QString::fromUtf8(it->name.GetString());
    for (auto it = document["pasteboardData"].MemberBegin(); it != document["pasteboardData"].MemberEnd(); ++it)
        types << QString::fromUtf8(it->name.GetString());
    EXPECT_EQ(keys, (QStringList {"contentHash", "createdAt", "hotkeyID", "id", "isLocked", "menuTitle", "pasteboardData"}));
    EXPECT_EQ(types, (QStringList {"a/type", "b/type"}));
    EXPECT_TRUE(json.contains(clip->id().toString(QUuid::WithoutBraces).toUpper().toLatin1()));
}

TEST(ClipSavedForm, OptionalKeysMayBeMissingOrNullAndUnknownKeysAreIgnored)
{
    auto clip = readJSON(minimalClip);
    EXPECT_EQ(clip->id(), QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")));
    EXPECT_FALSE(clip->thumbnailData);
    EXPECT_FALSE(clip->customName);
    EXPECT_EQ(clip->contentHash, 42) << "the saved hash is kept, not recomputed";

    QByteArray withNulls = minimalClip;
    // null counts as missing for the two optional keys. The unknown key is nested, so ignoring it
    // means passing over a whole object.
    withNulls.replace("\"menuTitle\"", R"("thumbnailData":null,"customName":null,"futureKey":{"x":[1,2]},"menuTitle")");
    auto again = readJSON(withNulls);
    EXPECT_FALSE(again->thumbnailData);
    EXPECT_FALSE(again->customName);
}

TEST(ClipSavedForm, UnreadableObjectsAreRejectedWhole)
{
    // Each case swaps one piece of the minimal clip. 9223372036854775808 is one more than the
    // largest int64; the \n in the Base64 case is a JSON escape and becomes a real line break when
    // parsed. One bad field is enough to reject the clip, and nothing is repaired or defaulted.
    struct Case {
        char const* name;
        QByteArray from;
        QByteArray to;
    } const cases[] = {
        {"missing contentHash", R"("contentHash":42,)", ""},
        {"missing id", R"("id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)", ""},
        {"missing pasteboardData", R"("pasteboardData":{"text/plain;charset=utf-8":"SGk="},)", ""},
        {"date with a fraction", "09:30:00Z", "09:30:00.5Z"},
        {"date without zone", "09:30:00Z", "09:30:00"},
        {"braced UUID", R"("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")", R"("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")"},
        {"UUID without dashes", R"("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")", R"("0F1E2D3C4B5A69788796A5B4C3D2E1F0")"},
        {"hotkeyID 1.5", R"("hotkeyID":-1)", R"("hotkeyID":1.5)"},
        {"contentHash beyond int64", R"("contentHash":42)", R"("contentHash":9223372036854775808)"},
        {"contentHash as a real", R"("contentHash":42)", R"("contentHash":42.0)"},
        {"contentHash as text", R"("contentHash":42)", R"("contentHash":"42")"},
        {"isLocked as a number", R"("isLocked":false)", R"("isLocked":0)"},
        {"Base64 with a line break", R"("SGk=")", R"("SG\nk=")"},
        {"Base64 without padding", R"("SGk=")", R"("SGk")"},
        {"Base64 with a bad letter", R"("SGk=")", R"("S-k=")"},
        {"entry that is no string", R"("SGk=")", "7"},
        {"menuTitle null", R"("menuTitle":"Hi")", R"("menuTitle":null)"},
        {"customName of the wrong type", R"("menuTitle")", R"("customName":5,"menuTitle")"},
    };
    for (auto const& c : cases) {
        QByteArray json = minimalClip;
        // Without the piece, replace() would do nothing and the case would test an unchanged clip.
        ASSERT_TRUE(json.contains(c.from)) << c.name;
        json.replace(c.from, c.to);
        rapidjson::Document document;
        document.Parse(json.constData(), size_t(json.size()));
        // The text must stay valid JSON, so that the refusal comes from fromJSON() and not from
        // the parser.
        ASSERT_FALSE(document.HasParseError()) << c.name;
        EXPECT_THROW(ClipboardItem::fromJSON(document), SavedFormError) << c.name;
    }
    rapidjson::Document array;
    array.Parse("[]");
    EXPECT_THROW(ClipboardItem::fromJSON(array), SavedFormError);
}

TEST(ClipIdentity, EqualAndHashedByIdAlone)
{
    PasteboardData data {{PasteboardType::string, "same"}};
    auto a = ClipboardItem::create(data, QStringLiteral("same"), std::nullopt);
    auto b = ClipboardItem::create(data, QStringLiteral("same"), std::nullopt);
    EXPECT_FALSE(*a == *b);
    // Has the ID of a and none of its content, yet counts as the same clip.
    auto a2 = ClipboardItem::restore(a->id(), {}, QString(), std::nullopt, 0, {});
    EXPECT_TRUE(*a == *a2);
    // Hash and equality have to agree on the ID, or an unordered container would not find a clip
    // again after a reload.
    EXPECT_EQ(ClipboardItemHash {}(a), ClipboardItemHash {}(a2));
    EXPECT_TRUE(ClipboardItemEqual {}(a, a2));
    EXPECT_FALSE(ClipboardItemEqual {}(a, b));
}
