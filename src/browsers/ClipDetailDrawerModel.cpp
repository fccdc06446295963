/*
 * Carries out the drawer's commands on one clip, which may be null and is therefore tested before
 * use. Moves go through ActiveArchiveSlot, tools through m_tools, and deleting and editing leave
 * through callbacks the owner sets. Move reports and pasteboard writes are posted to the scheduler
 * with their own hold on the clip, so they do not need the model when they run.
 */
#include "browsers/ClipDetailDrawerModel.h"

#include "browsers/ActiveArchiveSlot.h"
#include "model/ClipboardItem.h"
#include "platform/Alerts.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"
#include "platform/StringCatalog.h"
#include "store/ClipTitles.h"
#include "store/ClipboardStore.h"

#include <algorithm>
#include <cstdio>

// The tools call back through this, so the model must stay at its address while m_tools can run.
ClipDetailDrawerModel::ClipDetailDrawerModel(Clip clip, ClipboardStore& store, Platform platform)
    : clip(std::move(clip))
    , store(store)
    , m_platform(platform)
    , m_tools(store, [this] { openClipInEditor(); })
{
}

void ClipDetailDrawerModel::printToStandardOutput(QString const& line)
{
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

QString ClipDetailDrawerModel::title() const { return clip ? shownClipTitle(*clip) : QString(); }

std::vector<std::int64_t> ClipDetailDrawerModel::freeHotkeySlots() const { return ActiveArchiveSlot::freeSlots(store); }

void ClipDetailDrawerModel::applyFirstHotkey()
{
    // Without an active set the slot is -1, which is still passed on for
    // ActiveArchiveSlot::moveClip to judge.
    auto active = store.activeClipSet();
    moveClipToSlot(active ? active->nextFreeHotkeySlot() : -1);
}

void ClipDetailDrawerModel::copyToHistory()
{
    if (clip && clip->hotkeyID < 0)
        m_platform.sounds.beep();
}

void ClipDetailDrawerModel::moveClipToSlot(std::int64_t slot)
{
    if (!clip)
        return;
    auto const& history = store.history();
    auto found = std::ranges::find_if(history, [id = clip->id()](auto const& c) { return c->id() == id; });
    if (found == history.end())
        return;
    // The index is taken before the move, which may change the history that found points into. A
    // clip third in the list reports 2.
    int const formerIndex = static_cast<int>(found - history.begin());
    if (!ActiveArchiveSlot::moveClip(store, clip, slot) || !onMovedToArchive)
        return;
    // The callback is copied here, so replacing onMovedToArchive afterwards does not affect this
    // report.
    m_platform.scheduler.post([done = onMovedToArchive, moved = clip, formerIndex] { done(moved, formerIndex); });
}

void ClipDetailDrawerModel::deleteTapped()
{
    printLine(QStringLiteral("trash tapped"));
    if (clip && onDelete)
        onDelete(clip);
}

void ClipDetailDrawerModel::openClipInEditor() { openInEditorOrAlert(clip.get(), openInEditor, m_platform.alerts); }

void ClipDetailDrawerModel::openInEditorOrAlert(ClipboardItem const* clip, std::function<bool(ClipboardItem const&)> const& open, Alerts& alerts)
{
    // The alert is for a false answer from open alone; a missing clip or callback ends here
    // quietly.
    if (!clip || !open || open(*clip))
        return;
    Alerts::Alert alert {.cancelButton = 0};
    alert.style = Alerts::Style::warning;
    alert.messageText = localizedString(QStringLiteral("alert.file.createFailed"));
    alert.buttons = {localizedString(QStringLiteral("common.ok"))};
    alerts.runModal(alert);
}

void ClipDetailDrawerModel::runTool(ClipDrawerTools::Tool tool) { m_tools.run(tool, clip); }

QStringList ClipDetailDrawerModel::pasteboardTypes() const { return clip ? clip->pasteboardTypes() : QStringList(); }

void ClipDetailDrawerModel::copyTypeToPasteboard(QString const& type)
{
    if (!clip || !clip->pasteboardData.contains(type))
        return;
    m_platform.scheduler.post([kept = clip, type, &pasteboard = m_platform.pasteboard] { kept->writeType(type, pasteboard); });
}
