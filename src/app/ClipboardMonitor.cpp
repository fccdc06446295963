/*
 * Watches two pasteboards by their change counts and turns a new count into at most one reading. A
 * look starts from a tick, a change notice or a mouse release; it compares the count with the last
 * one taken, checks the excluded applications and starts an asynchronous readAll. The finished
 * capture comes back to generalCaptured or dragCaptured; a general one passes through record,
 * which may merge it into the newest clip, while a drag goes straight to addToStore. The count is
 * marked as taken before the reading starts, so a change that is excluded or fails to read is not
 * tried again. Callbacks that may outlive the monitor hold a weak m_alive and do nothing once it
 * is gone.
 */
#include "app/ClipboardMonitor.h"

#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "platform/EventMonitors.h"
#include "platform/KeyEvents.h"
#include "store/ClipboardStore.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Counts graphemes rather than UTF-16 units, so the cut never splits a surrogate pair or a letter
// from its combining marks. A text with fewer than count graphemes comes back whole.
QString firstCharacters(QString const& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    return text.left(finder.position());
}

bool encodesLosslessly(QString const& text, QByteArray& bytes)
{
    bytes = text.toUtf8();
    // A lone surrogate has no UTF-8 form and is replaced in the conversion, so the text read back
    // differs and the result is false.
    return QString::fromUtf8(bytes) == text;
}

}

ClipboardMonitor::Store ClipboardMonitor::Store::of(ClipboardStore& store)
{
    return {
        [&store]() -> std::shared_ptr<ClipboardItem> {
            auto const& history = store.history();
            // The newest clip stands at the front of the history; an empty history gives null.
            return history.empty() ? nullptr : history.front();
        },
        [&store](std::shared_ptr<ClipboardItem> clip) { store.addClip(clip); },
        [&store](int index) { store.refreshHistoryRow(index); },
        [&store] { store.saveHistory(); },
    };
}

// Starting from the present counts means that whatever already lies on the pasteboards is not
// recorded as a new copy.
ClipboardMonitor::ClipboardMonitor(Platform platform, PreferencesManager& prefs, std::optional<Store> store)
    : m_platform(platform)
    , m_prefs(prefs)
    , m_store(std::move(store))
    , m_lastChangeCount(platform.general.changeCount())
    , m_lastDragChangeCount(platform.drag.changeCount())
{
}

ClipboardMonitor::~ClipboardMonitor()
{
    *m_alive = false;
    stop();
}

void ClipboardMonitor::start(Wakeups wakeups)
{
    if (m_running)
        return;
    m_running = true;
    // Wakeups and the timer exclude each other: the timer starts only when listening could not be
    // set up in full.
    if (listenForWakeups(wakeups))
        return;
    m_timer = m_platform.scheduler.startTimer(pollingInterval, true, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); a && *a)
            poll();
    });
}

bool ClipboardMonitor::listenForWakeups(Wakeups wakeups)
{
    if (!wakeups.generalChangesAnnounced || !wakeups.eventMonitors)
        return false;
    m_buttonMonitor = wakeups.eventMonitors->addGlobalMonitor(MonitoredEvent::Type::mouseUp, [this](MonitoredEvent const&) {
        dragMayBeOver();
    });
    auto dragChanged = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); a && *a && isRunning())
            checkDragPasteboard();
    };
    // Both halves are needed: the notice tells of a new drag, the button release tells that it is
    // over. If either is refused, the lines below undo the other, so that the tick does not run
    // beside half a set of wakeups.
    if (m_buttonMonitor && m_platform.drag.notifyChanges(dragChanged))
        return true;
    m_buttonMonitor.reset();
    m_platform.drag.notifyChanges(nullptr);
    return false;
}

void ClipboardMonitor::stop()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    // A held button monitor also marks that the drag notice was registered, so this test must come
    // before the reset. The change counts are kept: a change made while stopped still counts as
    // new at the next look.
    if (m_buttonMonitor)
        m_platform.drag.notifyChanges(nullptr);
    m_buttonMonitor.reset();
    m_running = false;
    m_dragWaiting = false;
    m_generalReading.reset();
    m_dragReading.reset();
}

void ClipboardMonitor::poll()
{
    // A tick that takes a drag change leaves the general pasteboard to the next tick; its count
    // stays untaken, so the change is not lost.
    if (!checkDragPasteboard())
        checkGeneralPasteboard();
}

void ClipboardMonitor::clipBarDidHide()
{
    // Told from inside the hiding; the drag is looked at once the bar is gone.
    m_platform.scheduler.post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); a && *a)
            dragMayBeOver();
    });
}

void ClipboardMonitor::dragMayBeOver()
{
    // The tick looks again by itself.
    if (!m_dragWaiting || !isRunning() || isTicking())
        return;
    // Cleared first, because checkDragPasteboard sets it again if the drag still cannot be taken.
    m_dragWaiting = false;
    checkDragPasteboard();
}

void ClipboardMonitor::pasteboardDidChange()
{
    // Noted even while stopped. Several changes before the next look add up, and one excluded
    // application among them is enough to drop the copy.
    auto front = m_platform.workspace.frontmostApplication();
    if (front && front->bundleIdentifier)
        m_frontmostAtChange.insert(*front->bundleIdentifier);
    else
        m_changeSeenWithoutIdentifier = true;
    if (isRunning())
        checkGeneralPasteboard();
}

QSet<QString> ClipboardMonitor::frontmostIdentifierNow()
{
    QSet<QString> identifiers;
    if (auto front = m_platform.workspace.frontmostApplication(); front && front->bundleIdentifier)
        identifiers.insert(*front->bundleIdentifier);
    return identifiers;
}

QSet<QString> ClipboardMonitor::takeFrontmostAtChange()
{
    // A notice that found no identifier still counts as told. The set then stays empty and
    // excludes nothing, instead of blaming whoever is in front by now.
    bool told = !m_frontmostAtChange.isEmpty() || m_changeSeenWithoutIdentifier;
    auto identifiers = told ? m_frontmostAtChange : frontmostIdentifierNow();
    forgetFrontmostAtChange();
    return identifiers;
}

void ClipboardMonitor::forgetFrontmostAtChange()
{
    m_frontmostAtChange.clear();
    m_changeSeenWithoutIdentifier = false;
}

bool ClipboardMonitor::isExcluded(QSet<QString> const& identifiers) const
{
    if (identifiers.isEmpty())
        return false;
    // Read afresh at each check, so an edit of the list applies from the next change on.
    auto excluded = m_prefs.defaults().stringArrayForKey(excludedAppsKey).value_or(QStringList {});
    for (auto const& identifier : identifiers)
        if (excluded.contains(identifier))
            return true;
    return false;
}

std::function<void(PasteboardCapture)> ClipboardMonitor::whileAlive(void (ClipboardMonitor::*step)(PasteboardCapture))
{
    // The alive flag is tested before the member function is called, since a reading may end after
    // the monitor is gone.
    return [this, step, alive = std::weak_ptr<bool>(m_alive)](PasteboardCapture capture) {
        if (auto a = alive.lock(); a && *a)
            (this->*step)(std::move(capture));
    };
}

bool ClipboardMonitor::checkDragPasteboard()
{
    if (!m_prefs.storeDragAndDrop())
        return false;
    if (clipBarVisible()) {
        // Returning before the count is stored keeps the change pending. The flag may be set with
        // no new drag at all; the later look then finds an equal count and stops.
        m_dragWaiting = true;
        return false;
    }
    auto count = m_platform.drag.changeCount();
    if (count == m_lastDragChangeCount)
        return false;
    if (m_platform.keyEvents.pressedMouseButtons() != 0) {
        m_dragWaiting = true;
        return false;
    }
    // Taken before the exclusion test, so an excluded drag is settled once and not looked at
    // again. It still returns true, as the change was used up.
    m_lastDragChangeCount = count;
    m_dragReading.reset();
    if (isExcluded(frontmostIdentifierNow()))
        return true;
    m_dragReading = m_platform.drag.readAll(count, whileAlive(&ClipboardMonitor::dragCaptured));
    return true;
}

void ClipboardMonitor::dragCaptured(PasteboardCapture capture)
{
    m_dragReading.reset();
    if (capture.outcome != PasteboardCapture::Outcome::complete || !capture.entries)
        return;
    if (auto clip = ClipboardItem::capture(std::move(*capture.entries)))
        addToStore(std::move(clip));
}

void ClipboardMonitor::checkGeneralPasteboard()
{
    auto& general = m_platform.general;
    auto count = general.changeCount();
    if (count == m_lastChangeCount) {
        // A notice that came after its change was taken belongs to no change to come.
        forgetFrontmostAtChange();
        return;
    }
    auto const previous = m_lastChangeCount;
    // Stored before the reading begins, so a second notice for the same count does not start it
    // over.
    m_lastChangeCount = count;
    // Whatever an earlier owner had not finished giving is not wanted any more.
    m_generalReading.reset();
    if (skipNextChange) {
        // Only our own write is swallowed; an outside copy before it is recorded as usual.
        auto const own = general.ownChangeCount();
        // With previous 5, an own write at 6 and count 6, the change is swallowed. With count 7,
        // an outside copy followed our write: the flag is spent, but 7 is read. With the own count
        // still at 4, our write has yet to come, so the flag stays and the outside copy is read.
        if (own > previous) {
            skipNextChange = false;
            if (own == count) {
                forgetFrontmostAtChange();
                return;
            }
        }
    }
    if (isExcluded(takeFrontmostAtChange()))
        return;
    m_generalReading = general.readAll(count, whileAlive(&ClipboardMonitor::generalCaptured));
}

void ClipboardMonitor::generalCaptured(PasteboardCapture capture)
{
    m_generalReading.reset();
    switch (capture.outcome) {
    case PasteboardCapture::Outcome::ownerChanged:
        // The new owner is read for itself as soon as its change is taken.
        m_platform.scheduler.post([this, alive = std::weak_ptr<bool>(m_alive)] {
            if (auto a = alive.lock(); a && *a && isRunning())
                checkGeneralPasteboard();
        });
        return;
    case PasteboardCapture::Outcome::stalled:
    case PasteboardCapture::Outcome::secret:
    case PasteboardCapture::Outcome::tooLarge:
        return;
    case PasteboardCapture::Outcome::complete:
        break;
    }
    // A capture of an older change is dropped, since a later one has been taken in its place.
    if (capture.changeCount != m_lastChangeCount || !capture.entries)
        return;
    if (auto clip = ClipboardItem::capture(std::move(*capture.entries)))
        record(std::move(clip), capture.changeCount);
}

void ClipboardMonitor::record(std::shared_ptr<ClipboardItem> clip, std::int64_t changeCount)
{
    // Armed for change 9, a copy recorded as change 10 ends append mode and is kept as its own
    // clip.
    if (appendMode && m_appendChangeCount && changeCount != *m_appendChangeCount)
        disarmAppend();
    if (appendMode && m_store) {
        if (auto newest = m_store->newestClip()) {
            // Disarmed before the merge is tried, so one arming covers one attempt, whether or not
            // it succeeds. With an empty history there is nothing to join and append mode stays
            // on.
            disarmAppend();
            if (appendToFirstClip(*clip, *newest))
                return;
            // Nothing to merge: the copy is kept as a clip of its own.
        }
    }
    // Reached only by a copy that becomes its own clip; a merged one makes no sound.
    if (m_prefs.playKeyboardSound())
        m_platform.sounds.play(QStringLiteral("Tink"));
    addToStore(std::move(clip));
}

bool ClipboardMonitor::appendToFirstClip(ClipboardItem const& newClip, ClipboardItem& newestClip)
{
    auto separator = m_prefs.defaults().stringForKey(separatorKey).value_or(defaultSeparator);
    auto firstText = newestClip.plainText();
    auto newText = newClip.plainText();
    if (!firstText || !newText)
        return false;
    // The separator goes in as it is, with no line breaks added: "one" and "two" with ", " give
    // "one, two".
    auto merged = *firstText + separator + *newText;
    QByteArray bytes;
    // Checked before anything is altered, so a false result leaves both the clip and the
    // pasteboard as they were.
    if (!encodesLosslessly(merged, bytes))
        return false;
    replaceClipText(newestClip, bytes, merged);

    auto& general = m_platform.general;
    // Puts the merged text on the pasteboard, so the next paste gives all of it. If the clip has
    // no text to give, the pasteboard stays empty.
    general.clearContents();
    if (auto text = newestClip.textForAppend(); text && !text->isEmpty())
        general.setString(*text, PasteboardType::string);
    // Read after both writes, so that neither counts as a new copy. The skip flag is dropped as
    // well, or it would wait for a write already accounted for.
    m_lastChangeCount = general.changeCount();
    skipNextChange = false;

    if (m_store) {
        m_store->refreshHistoryRow(0);
        // The merged text must survive a crash as any new clip does.
        m_store->saveHistory();
    }
    return true;
}

bool ClipboardMonitor::isTextType(QString const& type)
{
    // Asked first, so an image type whose name happens to contain one of the marks below is not
    // taken for text.
    if (ClipboardItem::isImageType(type))
        return false;
    // A MIME name is judged by its subtype: "text/" alone names no text form (the uri-list
    // of copied files is one), and "plain" is how MIME says plain text.
    static char const* const textMarks[] = {"text", "string", "rtf", "html", "utf8", "unicode", "plain"};
    // "text/plain;charset=utf-8" is cut down to "plain" and matches; "text/uri-list" becomes
    // "uri-list" and does not. A name without a slash, such as "UTF8_STRING", is searched whole in
    // lower case.
    auto name = type.toLower();
    if (auto slash = name.indexOf(QLatin1Char('/')); slash >= 0)
        name = name.mid(slash + 1).section(QLatin1Char(';'), 0, 0).trimmed();
    return std::any_of(std::begin(textMarks), std::end(textMarks), [&](char const* mark) { return name.contains(QLatin1String(mark)); });
}

void ClipboardMonitor::replaceClipText(ClipboardItem& clip, QByteArray const& bytes, QString const& text)
{
    // Gathered first and erased afterwards, because erasing an entry inside the loop would
    // invalidate its iterator.
    std::vector<QString> doomed;
    for (auto const& [type, data] : clip.pasteboardData)
        if (isTextType(type))
            doomed.push_back(type);
    for (auto const& type : doomed)
        clip.pasteboardData.erase(type);
    // Written after the erasing, which may remove this very type. The hash comes last because it
    // is computed from the final entries.
    clip.pasteboardData[PasteboardType::string] = bytes;
    clip.menuTitle = firstCharacters(text, 200);
    clip.contentHash = ClipboardItem::computeContentHash(clip.pasteboardData);
}

void ClipboardMonitor::addToStore(std::shared_ptr<ClipboardItem> clip)
{
    // The store is called from the scheduler, not from inside a pasteboard callback. It is looked
    // up when the post runs, so a store taken away in between gets nothing and the clip is
    // dropped.
    m_platform.scheduler.post([this, alive = std::weak_ptr<bool>(m_alive), clip = std::move(clip)] {
        auto a = alive.lock();
        if (a && *a && m_store)
            m_store->addClip(clip);
    });
}
