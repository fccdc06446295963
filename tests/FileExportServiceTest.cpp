/*
 * Checks how a clip or the pasteboard becomes a file: which representation is taken, how HTML is
 * completed, what name is suggested and what happens on saving. The service gets a scripted save
 * panel, scripted alerts and a fixed clock. The panel's answer decides where a save goes, the
 * alerts record each failure shown, and the clock makes names that contain a time exact. Files are
 * written to temporary folders.
 */
#include "tools/FileExportService.h"

#include "platform/StringCatalog.h"
#include "support/InMemoryPasteboard.h"
#include "support/ScriptedAlerts.h"
#include "support/ScriptedSavePanel.h"

#include <gtest/gtest.h>

#include <array>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Encodes a real image so that the service can decode it, unlike the "not a tiff" bytes used
// below. This needs Qt's TIFF image plug-in. The image is filled because a new QImage holds
// undefined pixels.
QByteArray tiffBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "TIFF");
    return bytes;
}

QByteArray const pngMagic("\x89PNG\r\n\x1a\n", 8);
QByteArray const prefix("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>\n");
QByteArray const suffix("\n</body>\n</html>");
// The clock of every test here; its seconds appear in names such as clipboard-1800000000.txt.
QDateTime const now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());

// While it lives, this thread obeys file permissions even as the superuser: the
// capabilities that override them are dropped from its effective set, then raised again.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        m_saved = capabilities();
        auto dropped = m_saved;
        // The three capabilities have numbers below 32, so their bits are all in the first
        // element. Only the effective set changes; they stay permitted, which is what allows the
        // destructor to raise them again.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            dropped[0].effective &= ~(1u << cap);
        m_ok = set(dropped);
    }
    ~WithoutPermissionOverride() { set(m_saved); }
    // A copy would restore the capabilities a second time, and possibly too early.
    WithoutPermissionOverride(WithoutPermissionOverride const&) = delete;
    WithoutPermissionOverride& operator=(WithoutPermissionOverride const&) = delete;
    bool ok() const { return m_ok; }

private:
    using Data = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;
    static Data capabilities()
    {
        // Process id 0 means the calling thread. Version 3 of the interface fills several data
        // elements, which is why Data is an array.
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        Data data {};
        syscall(SYS_capget, &header, data.data());
        return data;
    }
    static bool set(Data data)
    {
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &header, data.data()) == 0;
    }
    Data m_saved {};
    bool m_ok = false;
};

}

class FileExportTest : public ::testing::Test {
protected:
    ScriptedSavePanel panel;
    ScriptedAlerts alerts;
    FileExportService service {panel, alerts, [] { return now; }};
};

TEST_F(FileExportTest, PicksTheMostUsefulRepresentation)
{
    auto const tiff = tiffBytes(8, 6);
    struct Case {
        PasteboardData data;
        std::optional<QString> type;
        QString extension;
    };
    // The order of preference shows in the mixed cases: HTML before RTF, RTF before PNG, an image
    // before plain text. TIFF is converted to PNG, but bytes that cannot be decoded are kept as
    // TIFF. Text that is blank, a no-break space included, or not valid UTF-8 gives no content,
    // and neither does an unknown type.
    Case const cases[] {
        {{{PasteboardType::string, "t"}, {PasteboardType::rtf, "{\\rtf1 r}"}, {PasteboardType::html, "<b>h</b>"}}, "text/html", "html"},
        {{{PasteboardType::png, "p"}, {PasteboardType::rtf, "{\\rtf1 r}"}}, "text/rtf", "rtf"},
        {{{PasteboardType::png, "p"}, {PasteboardType::tiff, tiff}}, "image/png", "png"},
        {{{PasteboardType::tiff, tiff}}, "image/png", "png"},
        {{{PasteboardType::tiff, "not a tiff"}}, "image/tiff", "tiff"},
        {{{"image/jpeg", "j"}, {PasteboardType::string, "t"}}, "image/jpeg", "jpg"},
        {{{PasteboardType::string, "\n  text\n\n"}}, "text/plain", "txt"},
        {{{PasteboardType::string, " \n\t\u00A0"}}, std::nullopt, ""},
        {{{PasteboardType::string, "\xff\xfe"}}, std::nullopt, ""},
        {{{"application/x-other", "x"}}, std::nullopt, ""},
        {{}, std::nullopt, ""},
    };
    for (auto const& c : cases) {
        // Without a clip there is no title to use, so the name is "clipboard-" and the time of the
        // clock.
        auto const content = service.contentFromTypedData(c.data, nullptr);
        // Both sides have to agree here, since the expected type is read below once there is
        // content.
        ASSERT_EQ(content.has_value(), c.type.has_value()) << c.extension.toStdString();
        if (!content)
            continue;
        EXPECT_EQ(content->utType, *c.type);
        EXPECT_EQ(content->suggestedFilename, "clipboard-1800000000." + c.extension);
    }
    // The type alone would not show a conversion, so the PNG signature and the 8 by 6 size are
    // checked as well.
    auto const converted = service.contentFromTypedData({{PasteboardType::tiff, tiff}}, nullptr);
    EXPECT_TRUE(converted->data.startsWith(pngMagic));
    EXPECT_EQ(QImage::fromData(converted->data).size(), QSize(8, 6));
    // Blankness decides only whether the text is taken; the spaces and line breaks around it are
    // saved as they are.
    auto const text = service.contentFromTypedData({{PasteboardType::string, "\n  text\n\n"}}, nullptr);
    EXPECT_EQ(text->data, "\n  text\n\n");
}

TEST_F(FileExportTest, WrapsOnlyHTMLFragments)
{
    struct Case {
        QByteArray input;
        QByteArray expected;
    };
    // An html tag in either case, even after other content, marks a whole document, which is
    // returned unchanged. Bytes that are not valid UTF-8 are returned unchanged too, although they
    // hold only a fragment.
    Case const cases[] {
        {"<b>bold</b>", prefix + "<b>bold</b>" + suffix},
        {"<HTML><body>x</body></HTML>", "<HTML><body>x</body></HTML>"},
        {"<p>a</p><html lang=\"en\">", "<p>a</p><html lang=\"en\">"},
        {"<b>\xff</b>", "<b>\xff</b>"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(FileExportService::htmlDocument(c.input), c.expected) << c.input.toStdString();
}

TEST_F(FileExportTest, SuggestsNamesFromTitlesOrTimes)
{
    struct Case {
        QString customName;
        QString menuTitle;
        PasteboardData data;
        QString expected;
    };
    QString const hundred = QStringLiteral("abcdefghij").repeated(10);
    // Forbidden and control characters are dropped, not replaced. A title with nothing left
    // becomes "clip", while an empty title or a trimmed "Clip" adds the creation time. A custom
    // name wins over the title. The limit is 64 visible characters: e with its accent counts as
    // one, so 63 of the 70 x remain.
    Case const cases[] {
        {"", "Report: Q1/Q2?", {{PasteboardType::string, "x"}}, "Report Q1Q2.txt"},
        {"", hundred, {{PasteboardType::string, "x"}}, hundred.left(64) + ".txt"},
        {"", "/:?%*|\"<>\\", {{PasteboardType::string, "x"}}, "clip.txt"},
        {"", "tab\there\nline\u2028end\x01", {{PasteboardType::string, "x"}}, "tabherelineend.txt"},
        {"", "", {{PasteboardType::png, "p"}}, "clip-1700000000.png"},
        {"", "  Clip ", {{PasteboardType::string, "x"}}, "clip-1700000000.txt"},
        {"Mine", "ignored", {{PasteboardType::string, "x"}}, "Mine.txt"},
        {"", "  padded  ", {{PasteboardType::string, "x"}}, "padded.txt"},
        {"", "e\u0301" + QString(70, u'x'), {{PasteboardType::string, "x"}}, "e\u0301" + QString(63, u'x') + ".txt"},
    };
    for (auto const& c : cases) {
        auto clip = ClipboardItem::create(c.data, c.menuTitle, std::nullopt);
        // The extra 900 milliseconds show that the seconds in a name are cut off, not rounded up
        // to 1700000001.
        clip->createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900, QTimeZone::utc());
        if (!c.customName.isEmpty())
            clip->customName = c.customName;
        // The extension is what follows the last full stop of the expected name, so each case
        // states it once.
        auto const extension = c.expected.section(u'.', -1);
        EXPECT_EQ(service.suggestedFilename(clip.get(), extension), c.expected) << c.menuTitle.toStdString();
    }
}

TEST_F(FileExportTest, ContentFromThePasteboardIsNamedByTheTime)
{
    InMemoryPasteboard pasteboard;
    // Returns right after the call, so it relies on the in-memory pasteboard delivering its
    // content before readContent() returns. The handle is kept until then.
    auto contentNow = [&] {
        std::optional<FileExportService::SaveableContent> content;
        auto reading = service.readContent(pasteboard, [&](auto read) { content = std::move(read); });
        return content;
    };
    // An empty pasteboard gives no content.
    EXPECT_FALSE(contentNow());
    pasteboard.simulateCopy({{PasteboardType::string, "hello"}, {PasteboardType::html, "<i>hello</i>"}});
    auto const content = contentNow();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->suggestedFilename, "clipboard-1800000000.html");
    EXPECT_EQ(content->data, prefix + "<i>hello</i>" + suffix);
}

TEST_F(FileExportTest, SavesWhereTheUserChoseOrShowsWhyNot)
{
    QTemporaryDir folder;
    FileExportService::SaveableContent const content {"bytes", "text/plain", "name.txt"};

    // The panel has no answer yet, which stands for a cancelled dialog: save() returns false and
    // nothing is written. The check for no alerts further down covers this call too.
    EXPECT_FALSE(service.save(content));
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(panel.requests[0].suggestedFilename, "name.txt");
    EXPECT_EQ(panel.requests[0].mimeType, "text/plain");
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    panel.answer = folder.filePath("name.txt");
    EXPECT_TRUE(service.save(content));
    QFile written(*panel.answer);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "bytes");
    EXPECT_TRUE(alerts.shown().empty());

    // Two targets that cannot be written whatever the permissions: a path that is already a
    // folder, and a path below a plain file.
    QDir(folder.path()).mkdir("taken");
    QFile(folder.filePath("plain")).open(QIODevice::WriteOnly);
    for (auto const& inTheWay : {folder.filePath("taken"), folder.filePath("plain/below.txt")}) {
        panel.answer = inTheWay;
        EXPECT_FALSE(service.save(content)) << inTheWay.toStdString();
    }
    // One alert for each failed save.
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown()[0].messageText, StringCatalog::shared().text("alert.file.saveFailed"));
    EXPECT_FALSE(alerts.shown()[0].informativeText.isEmpty());
    EXPECT_EQ(alerts.shown()[0].buttons, QStringList {StringCatalog::shared().text("common.ok")});
}

TEST_F(FileExportTest, AReadOnlyFolderShowsTheAlert)
{
    QTemporaryDir folder;
    // The owner may list and enter the folder but not create files in it.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
    panel.answer = folder.filePath("name.txt");
    {
        // The superuser could write here regardless of permissions. The inner block ends this
        // state before the checks and the clean-up.
        WithoutPermissionOverride asAnyUser;
        ASSERT_TRUE(asAnyUser.ok());
        EXPECT_FALSE(service.save({"bytes", "text/plain", "name.txt"}));
    }
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_FALSE(QFile::exists(*panel.answer));
    // The owner's full permissions come back before QTemporaryDir removes the folder.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
