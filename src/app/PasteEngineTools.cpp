/*
 * Builds the action that applies a text tool, and inserts fixed text, dates and times over the
 * selection with the engine's own copy, write and paste steps.
 */
#include "app/PasteEngine.h"

#include "tools/MomentFormat.h"

PasteEngine::StringAction PasteEngine::applyTextToolToPasteboardAction(TextTools::Tool tool)
{
    return [this, tool](std::optional<QString> const& text) { return TextTools::applyToText(tool, text, m_platform.general); };
}

void PasteEngine::insertTextAtSelection(QString const& text)
{
    if (!isAccessibilityTrusted())
        return requestAccessibilityPermission();
    // The text is captured by value, since the copy and its delays outlast this call.
    runOnSelection([this, text] { runOnPasteboardStringThenPaste(writePasteboardStringAction(text)); });
}

void PasteEngine::insertLongDateAtSelection(QDateTime const& now)
{
    insertTextAtSelection(MomentFormat::styled(now, icu::DateFormat::kFull, icu::DateFormat::kNone).value_or(QString()));
}

void PasteEngine::insertTimeAtSelection(QDateTime const& now)
{
    insertTextAtSelection(MomentFormat::styled(now, icu::DateFormat::kNone, icu::DateFormat::kMedium).value_or(QString()));
}
