/*
 * Picks one representation out of typed pasteboard data, names it and writes it to a file the user
 * chooses. contentFromTypedData is the centre: it takes the data directly or from readContent's
 * callback and returns bytes, MIME type and suggested name together. save then runs the panel with
 * that name and type and passes the bytes to writeAtomically, showing an alert if that fails.
 * Names come from a clip's title when it has one of its own, otherwise from a time stamp.
 */
#include "tools/FileExportService.h"

#include "model/TextDecoding.h"
#include "platform/Alerts.h"
#include "platform/Pasteboard.h"
#include "platform/SavePanel.h"
#include "platform/StringCatalog.h"
#include "tools/ClipText.h"
#include "tools/UserCharacters.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <unicode/uchar.h>

namespace {

// Counted in user characters, before the extension is added.
constexpr qsizetype longestName = 64;
QString const jpegType = QStringLiteral("image/jpeg");
// All of these are ASCII, which isDropped relies on when it limits the lookup to values below
// 0x80.
QStringView const removedCharacters = u"/\\:?%*|\"<>";

// Declares UTF-8, so it may go only around bytes that are known to decode as such.
QByteArray const documentPrefix("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>\n");
QByteArray const documentSuffix("\n</body>\n</html>");

using Content = FileExportService::SaveableContent;

// Empty when the image can't be decoded or encoded; the caller then falls back to the TIFF bytes.
// Naming the format keeps the reader from guessing it, and a TIFF with several pages gives its
// first one.
std::optional<QByteArray> pngFromTIFF(QByteArray const& tiff)
{
    QBuffer input;
    input.setData(tiff);
    QImageReader reader(&input, "tiff");
    // The reader opens the buffer itself, as it does with any device that is not open yet.
    QImage const image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    if (!QImageWriter(&output, "png").write(image))
        return std::nullopt;
    return png;
}

bool isBlankOrNotUTF8(QByteArray const& bytes)
{
    auto const text = TextDecoding::utf8(bytes);
    return !text || ClipText::trimmed(*text).isEmpty();
}

// Control characters (a title may hold tabs and line feeds) and the line and paragraph
// separators would make a name no one can type.
bool isDropped(char32_t c)
{
    // The bound comes before the cast, which keeps just the low 16 bits: without it U+1002F would
    // turn into U+002F, the slash, and be dropped.
    if (c < 0x80 && removedCharacters.contains(QChar(char16_t(c))))
        return true;
    auto const category = u_charType(UChar32(c));
    return category == U_CONTROL_CHAR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

}

// The order of the tests is the priority: data with both HTML and PNG becomes an HTML file.
// Presence alone decides, except for text, which must also be non-blank UTF-8.
std::optional<Content> FileExportService::contentFromTypedData(PasteboardData const& data, ClipboardItem const* clip) const
{
    auto content = [&](QByteArray bytes, QString type, QString const& extension) {
        return Content {std::move(bytes), std::move(type), suggestedFilename(clip, extension)};
    };
    // Points into the data instead of copying it; null means the type is absent, while an empty
    // entry still counts as present.
    auto entry = [&](QString const& type) -> QByteArray const* {
        auto it = data.find(type);
        return it == data.end() ? nullptr : &it->second;
    };
    if (auto const* html = entry(PasteboardType::html))
        return content(htmlDocument(*html), QStringLiteral("text/html"), QStringLiteral("html"));
    if (auto const* rtf = entry(PasteboardType::rtf))
        return content(*rtf, QStringLiteral("text/rtf"), QStringLiteral("rtf"));
    if (auto const* rtfd = entry(PasteboardType::rtfd))
        return content(*rtfd, QStringLiteral("application/rtfd"), QStringLiteral("rtfd"));
    if (auto const* png = entry(PasteboardType::png))
        return content(*png, QStringLiteral("image/png"), QStringLiteral("png"));
    if (auto const* tiff = entry(PasteboardType::tiff)) {
        // A picture that can't be converted is saved as it came, with the type and extension of a
        // TIFF, so the name always fits the bytes.
        if (auto png = pngFromTIFF(*tiff))
            return content(std::move(*png), QStringLiteral("image/png"), QStringLiteral("png"));
        return content(*tiff, QStringLiteral("image/tiff"), QStringLiteral("tiff"));
    }
    if (auto const* jpeg = entry(jpegType))
        return content(*jpeg, jpegType, QStringLiteral("jpg"));
    if (auto const* text = entry(PasteboardType::string)) {
        if (isBlankOrNotUTF8(*text))
            return std::nullopt;
        return content(*text, QStringLiteral("text/plain"), QStringLiteral("txt"));
    }
    return std::nullopt;
}

// The callback uses this object, so the service must outlive the reading. Each path through the
// callback calls done once, with nothing when the capture is incomplete or empty.
std::unique_ptr<PasteboardReading> FileExportService::readContent(Pasteboard& pasteboard, ContentRead done) const
{
    return pasteboard.read(pasteboard.changeCount(), PasteboardRequest::forUserAction(),
        [this, done = std::move(done)](PasteboardCapture capture) {
            if (capture.outcome != PasteboardCapture::Outcome::complete || !capture.entries || capture.entries->empty())
                return done(std::nullopt);
            PasteboardData data;
            // If a type occurs more than once, the last entry wins.
            for (auto& [type, bytes] : *capture.entries)
                data[type] = std::move(bytes);
            // Without a clip the name is taken from the clock at the moment the read ends.
            done(contentFromTypedData(data, nullptr));
        });
}

QByteArray FileExportService::htmlDocument(QByteArray const& bytes)
{
    auto const text = TextDecoding::utf8(bytes);
    // Looks for the tag anywhere and in any case, so a document that opens with a doctype or a
    // comment is not wrapped a second time.
    if (!text || text->contains(u"<html", Qt::CaseInsensitive))
        return bytes;
    return documentPrefix + bytes + documentSuffix;
}

// The stock titles are compared in the current language and count as no title. A clip created 90
// seconds after the epoch then gives "clip-90.txt" for the extension "txt", which is passed
// without its dot.
QString FileExportService::suggestedFilename(ClipboardItem const* clip, QString const& extension) const
{
    QString base;
    if (clip) {
        auto const title = ClipText::trimmed(clip->displayTitle()).toString();
        if (!title.isEmpty() && title != localizedString(QStringLiteral("clip.defaultTitle"))
            && title != localizedString(QStringLiteral("clip.imageTitle")))
            base = sanitizeFilename(title);
        else
            base = QStringLiteral("clip-") + QString::number(clip->createdAt.toSecsSinceEpoch());
    } else {
        base = QStringLiteral("clipboard-") + QString::number(m_now().toSecsSinceEpoch());
    }
    return base + u'.' + extension;
}

// Drops unwanted characters instead of replacing them, so "a/b: c" becomes "ab c". The result is
// never empty.
QString FileExportService::sanitizeFilename(QString const& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is judged as one code point and kept or dropped whole, so no half of it
        // is left in the name.
        bool const pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        if (!isDropped(c)) {
            kept += text[i];
            if (pair)
                kept += text[i + 1];
        }
        if (pair)
            ++i;
    }
    // Trimming comes after the removal, which can expose spaces: "/ notes" leaves " notes" and
    // then "notes".
    auto const name = UserCharacters::prefix(ClipText::trimmed(kept), longestName);
    return name.isEmpty() ? QStringLiteral("clip") : name;
}

// False covers a cancelled panel as well as a failed write; just the failure is reported to the
// user here.
bool FileExportService::save(SaveableContent const& content)
{
    auto const path = m_savePanel.run({content.suggestedFilename, content.utType});
    if (!path || path->isEmpty())
        return false;
    if (auto error = writeAtomically(content.data, *path)) {
        showAlert(localizedString(QStringLiteral("alert.file.saveFailed")), *error);
        return false;
    }
    return true;
}

void FileExportService::showNothingToSaveAlert()
{
    showAlert(localizedString(QStringLiteral("alert.file.nothingToSave.title")),
        localizedString(QStringLiteral("alert.file.nothingToSave.message")));
}

void FileExportService::showAlert(QString const& message, QString const& informative)
{
    m_alerts.runModal({message, informative, {localizedString(QStringLiteral("common.ok"))}, 0, Alerts::Style::warning});
}

// QSaveFile writes to a temporary file and puts it in place of the target on commit, so an
// existing file stays intact on every earlier return.
std::optional<QString> FileExportService::writeAtomically(QByteArray const& data, QString const& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(data) != data.size()) {
        // Taken before cancelling, so that the message describes the failed write.
        auto const error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
