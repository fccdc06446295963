#pragma once

#include "tools/TextTools.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class ClipboardItem;

// What the tools, the store's clip tools, the browsers and the clip strip ask of the paste
// engine: trust, the selection of the application in front, and pasting back into it. The
// shell's engine provides it and hands it down when it builds them.
class PasteServices {
public:
    virtual bool isAccessibilityTrusted() = 0;
    virtual void requestAccessibilityPermission() = 0;

    // False when nothing was pasted (no trust, or plain text asked of a clip without text).
    virtual bool pasteClip(ClipboardItem const& clip, bool plainText) = 0;

    // Copies the selection without recording it, then runs the continuation with the
    // selection on the general pasteboard.
    virtual void runOnSelection(std::function<void()> continuation) = 0;

    using StringAction = std::function<bool(std::optional<QString> const&)>;
    // Runs the action on the pasteboard's text (nothing when it holds none, or no whole UTF-8)
    // once it is read, without waiting on its owner; when it answers true, pastes the pasteboard.
    virtual void runOnPasteboardStringThenPaste(StringAction const& action) = 0;
    virtual void transformPasteboardStringAsync(
        std::function<void(QString const&, std::function<void(std::optional<QString>)>)> const& transform)
        = 0;
    // The actions of runOnPasteboardStringThenPaste, as the callers build them.
    virtual StringAction writePasteboardStringAction(QString text) = 0;
    virtual StringAction transformPasteboardStringAction(std::function<std::optional<QString>(QString const&)> transform) = 0;
    // The tool applied to the string read, written back to the pasteboard.
    virtual StringAction applyTextToolToPasteboardAction(TextTools::Tool tool) = 0;

    // Today's date in the full style, or the time now in the medium style, pasted over the
    // selection; without trust, the permission guidance instead.
    virtual void insertLongDateAtSelection(QDateTime const& now) = 0;
    virtual void insertTimeAtSelection(QDateTime const& now) = 0;

protected:
    ~PasteServices() = default;
};
