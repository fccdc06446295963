#pragma once

#include "platform/Pasteboard.h"
#include "tools/CalculationService.h"
#include "tools/DateService.h"
#include "tools/ExtractionService.h"
#include "tools/FileExportService.h"
#include "tools/TemporaryTextFiles.h"
#include "tools/TextTransformService.h"
#include "tools/URLService.h"
#include "tools/URLShortener.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class Alerts;
class Pasteboard;
class PasteServices;
class SavePanel;
class Scheduler;
class Workspace;

// The services behind the clip tools, with the desktop they reach. The store owns one
// set for the life of the process.
class ClipTools {
public:
    struct Platform {
        Pasteboard& general;
        Workspace& workspace;
        Alerts& alerts;
        Scheduler& scheduler;
        SavePanel& savePanel;
        // For the roads that act on the selection of the application in front; without it
        // they do nothing.
        PasteServices* pasteEngine = nullptr;
    };
    struct Options {
        DateService::Clock now = &QDateTime::currentDateTime;
        URLShortener::Endpoint shortenerEndpoint = &URLShortener::defaultEndpoint;
        int shortenerTimeoutMs = URLShortener::defaultTimeoutMs;
        QString runtimeFolder = TemporaryTextFiles::standardRuntimeFolder();
    };

    explicit ClipTools(Platform platform);
    ClipTools(Platform platform, Options options);

    Platform platform;
    TextTransformService textTransforms;
    ExtractionService extraction;
    CalculationService calculation;
    DateService dates;
    URLShortener urlShortener;
    URLService urlService;
    FileExportService fileExport;
    TemporaryTextFiles temporaryTextFiles;
    // The clipboard being read for a tool; a newer tool's reading takes its place.
    std::unique_ptr<PasteboardReading> pasteboardReading;

    // A new e-mail holding the text, or the alert that says why not.
    void sendTextInMail(QString const& text);
    // Opens a web, ftp or file link the text forms; executables and launchers are shown in
    // the file manager instead of run. Never an alert.
    void openTextAsURL(QString const& text);
    // The link openTextAsURL would act on.
    static std::optional<QUrl> urlFromText(QString const& text);

    // Longest mailto: link handed over; a longer text counts as no mail service.
    static constexpr qsizetype maximumMailURLLength = 32 * 1024;

private:
    void showAlert(QString const& title, QString const& message);
};
