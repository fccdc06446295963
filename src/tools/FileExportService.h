#pragma once

#include "model/ClipboardItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Alerts;
class Pasteboard;
class PasteboardReading;
class SavePanel;

// Saves a clip, or what the clipboard holds, as a file of its most useful type, named by
// the user in a save panel.
class FileExportService {
public:
    struct SaveableContent {
        QByteArray data;
        // The MIME type of the file.
        QString utType;
        QString suggestedFilename;
        bool operator==(SaveableContent const&) const = default;
    };
    using Clock = std::function<QDateTime()>;

    FileExportService(SavePanel& savePanel, Alerts& alerts, Clock now = &QDateTime::currentDateTimeUtc)
        : m_savePanel(savePanel)
        , m_alerts(alerts)
        , m_now(std::move(now))
    {
    }

    // The first of HTML, RTF, RTFD, PNG, TIFF (as PNG), JPEG and non-blank UTF-8 text.
    std::optional<SaveableContent> contentFromTypedData(PasteboardData const& data, ClipboardItem const* clip) const;
    using ContentRead = std::function<void(std::optional<SaveableContent>)>;
    // What the pasteboard holds, read without waiting on its owner: `done` gets it once read,
    // at once when nothing had to be waited for.
    [[nodiscard]] std::unique_ptr<PasteboardReading> readContent(Pasteboard& pasteboard, ContentRead done) const;
    // A fragment wrapped into a whole UTF-8 document; a document or non-UTF-8 bytes as they are.
    static QByteArray htmlDocument(QByteArray const& bytes);
    QString suggestedFilename(ClipboardItem const* clip, QString const& extension) const;
    static QString sanitizeFilename(QString const& text);

    // True when the file was written; a failed write shows its alert.
    bool save(SaveableContent const& content);
    void showNothingToSaveAlert();
    void showAlert(QString const& message, QString const& informative);
    // Replaces the file at once or not at all; the failure's description otherwise.
    static std::optional<QString> writeAtomically(QByteArray const& data, QString const& path);

private:
    SavePanel& m_savePanel;
    Alerts& m_alerts;
    Clock m_now;
};
