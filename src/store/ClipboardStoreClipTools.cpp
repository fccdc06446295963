/*
 * Connects the store to the installed clip tools: URL shortening, saving to a file, mail, opening
 * text, case changes and dates. A tool either edits a given clip in place and then announces the
 * change, or reads the clipboard first and acts when the contents arrive. Clipboard readings share
 * one slot in the tools, so starting one replaces another still open. Work put off to a later turn
 * holds the tools by a weak pointer and checks it before using them.
 */
#include "store/ClipboardStore.h"

#include "tools/PasteServices.h"
#include "model/PreferencesManager.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "tools/CaseMapping.h"
#include "tools/ClipTools.h"

namespace {

// The first service whose identifier is the setting; any other setting chooses the first.
URLShortener::Service chosenService(PreferencesManager const& prefs)
{
    return URLShortener::serviceWithIdentifier(prefs.urlShortenerService.get()).value_or(URLShortener::allServices.front());
}

}

void ClipboardStore::installClipTools(std::shared_ptr<ClipTools> tools)
{
    m_clipTools = std::move(tools);
}

void ClipboardStore::notifyClipChanged()
{
    // Tools edit a clip in place, so the store's lists still hold the same pointers and report
    // nothing themselves; this tells observers to read the clips again.
    objectWillChange.send();
}

std::function<void()> ClipboardStore::clipChangedAnnouncement()
{
    // The store is captured as a plain pointer, and the tools' lifetime stands in for its own:
    // once they have expired, it is not touched. This relies on the tools not outliving the store.
    // Made before any tools are installed, the function does nothing when called.
    return [this, tools = std::weak_ptr<ClipTools>(m_clipTools)] {
        if (!tools.expired())
            notifyClipChanged();
    };
}

void ClipboardStore::shortenClipURL(std::shared_ptr<ClipboardItem> const& clip)
{
    if (!m_clipTools)
        return;
    // The service is read from the settings now, so a change of setting before the posted step
    // runs does not affect this request.
    auto const identifier = URLShortener::identifier(chosenService(prefs));
    // The clip is held strongly, so it survives until the shortening even if it is deleted from
    // the history meanwhile; the tools are held weakly, so a pending step does not keep them
    // alive.
    m_clipTools->platform.scheduler.post([tools = std::weak_ptr<ClipTools>(m_clipTools), identifier, clip, done = clipChangedAnnouncement()] {
        if (auto alive = tools.lock())
            alive->urlService.shortenURLInClip(identifier, clip, done);
    });
}

void ClipboardStore::shortenPasteboardURL(QString const&, std::function<void(std::optional<QString>)> completion)
{
    if (!m_clipTools)
        return;
    auto& general = m_clipTools->platform.general;
    replaceReading(m_clipTools->pasteboardReading, [&] {
        return general.read(general.changeCount(), PasteboardRequest::forUserAction(),
            [this, completion = std::move(completion)](PasteboardCapture capture) {
                // Only a complete capture with entries is turned into a clip; a partial reading is
                // treated like none, and the completion then receives nothing.
                auto clip = capture.outcome == PasteboardCapture::Outcome::complete && capture.entries
                    ? ClipboardItem::capture(std::move(*capture.entries))
                    : nullptr;
                if (!clip)
                    return completion(std::nullopt);
                shortenPasteboardClip(std::move(clip), completion);
            });
    });
}

void ClipboardStore::shortenPasteboardClip(std::shared_ptr<ClipboardItem> clip, std::function<void(std::optional<QString>)> completion)
{
    auto const service = chosenService(prefs);
    m_clipTools->platform.scheduler.post([tools = std::weak_ptr<ClipTools>(m_clipTools), clip, service, completion] {
        auto alive = tools.lock();
        if (!alive)
            return;
        alive->urlShortener.shortenClip(clip, service, [clip, completion](std::optional<URLShortener::Error> error) {
            // The shortener works on the clip itself, so the result is read back from its text.
            // Holding the clip in this callback keeps it alive until the answer comes.
            completion(error ? std::nullopt : clip->plainText());
        });
    });
}

void ClipboardStore::saveClipAsFile(ClipboardItem const* clip)
{
    if (!m_clipTools)
        return;
    if (clip) {
        auto& exporter = m_clipTools->fileExport;
        // No content to export is answered with an alert rather than silence, so the user knows
        // why no file appeared.
        if (auto content = exporter.contentFromTypedData(clip->pasteboardData, clip))
            exporter.save(*content);
        else
            exporter.showNothingToSaveAlert();
        return;
    }
    auto* engine = m_clipTools->platform.pasteEngine;
    if (!engine)
        return;
    // Without the accessibility permission the selection cannot be reached, so the permission is
    // requested and this call ends; the user has to start the save again.
    if (!engine->isAccessibilityTrusted())
        return engine->requestAccessibilityPermission();
    // The selection is saved by way of the clipboard: when the engine calls back, whatever the
    // clipboard then holds is read and exported.
    engine->runOnSelection([this, tools = std::weak_ptr<ClipTools>(m_clipTools)] {
        if (!tools.expired())
            savePasteboardAsFile();
    });
}

void ClipboardStore::savePasteboardAsFile()
{
    if (!m_clipTools)
        return;
    auto& exporter = m_clipTools->fileExport;
    // The reading is kept in the tools' shared slot, so a second save started before this one's
    // contents arrive takes its place.
    replaceReading(m_clipTools->pasteboardReading, [&] {
        return exporter.readContent(m_clipTools->platform.general, [&exporter](std::optional<FileExportService::SaveableContent> content) {
            if (content)
                exporter.save(*content);
            else
                exporter.showNothingToSaveAlert();
        });
    });
}

void ClipboardStore::withPasteboardText(std::function<void(QString const&)> action)
{
    if (!m_clipTools)
        return;
    replaceReading(m_clipTools->pasteboardReading, [&] {
        return m_clipTools->platform.general.readType(PasteboardType::string, [action = std::move(action)](std::optional<QByteArray> bytes) {
            // A clipboard without text still runs the action, with an empty string, so an action
            // cannot tell missing text from empty text.
            action(bytes ? QString::fromUtf8(*bytes) : QString());
        });
    });
}

void ClipboardStore::mailPasteboardText()
{
    withPasteboardText([this](QString const& text) { m_clipTools->sendTextInMail(text); });
}

void ClipboardStore::openPasteboardTextAsURL()
{
    withPasteboardText([this](QString const& text) { m_clipTools->openTextAsURL(text); });
}

void ClipboardStore::openPasteboardInTextEdit(std::function<void(std::optional<QString>)> completion)
{
    if (!m_clipTools)
        return;
    replaceReading(m_clipTools->pasteboardReading, [&] {
        return m_clipTools->platform.general.readType(PasteboardType::string,
            [tools = std::weak_ptr<ClipTools>(m_clipTools), completion = std::move(completion)](std::optional<QByteArray> bytes) {
                auto alive = tools.lock();
                // Unlike withPasteboardText, missing text is told apart from empty text here:
                // without a string nothing is opened, while an empty string still opens an editor.
                if (!bytes || !alive)
                    return completion(std::nullopt);
                alive->platform.scheduler.post([tools, text = QString::fromUtf8(*bytes), completion] {
                    // Checked a second time because the tools may have gone between the reading
                    // and this later turn.
                    if (auto kept = tools.lock())
                        kept->temporaryTextFiles.openInEditor(text);
                    // The completion only signals the end: it receives nothing here whether or not
                    // the editor was opened, so a caller must not read success into it.
                    completion(std::nullopt);
                });
            });
    });
}

std::optional<QString> ClipboardStore::quickParagraphsOnPasteboard(QString const& text)
{
    // Works on the text it is given and hands the result back, so it needs no installed tools.
    return TextTransformService::quickParagraphs(text);
}

void ClipboardStore::lowercaseClip(ClipboardItem& clip)
{
    transformClipText(clip, &CaseMapping::lowerCased);
}

void ClipboardStore::uppercaseClip(ClipboardItem& clip)
{
    transformClipText(clip, &CaseMapping::upperCased);
}

void ClipboardStore::transformClipText(ClipboardItem& clip, std::function<QString(QString const&)> const& transform)
{
    if (!m_clipTools)
        return;
    auto const text = clip.plainText();
    // A clip with no text, such as an image, and one with empty text are left as they are, with no
    // change announced.
    if (!text || text->isEmpty())
        return;
    // The transform runs at once, on a copy of the text; only the announcement may come later,
    // which is why it has its own lifetime check.
    m_clipTools->textTransforms.replaceText(clip, transform(*text), clipChangedAnnouncement());
}

void ClipboardStore::insertLongDateIntoClip(ClipboardItem& clip)
{
    if (!m_clipTools)
        return;
    auto& dates = m_clipTools->dates;
    // Unlike transformClipText, this does not look at the clip's text first: the date service
    // receives the clip even when it has none.
    dates.replaceText(clip, dates.fullDateString(), clipChangedAnnouncement());
}
