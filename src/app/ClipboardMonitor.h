#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ClipboardItem;
class ClipboardStore;
class EventMonitor;
class EventMonitors;
class KeyEvents;
class Pasteboard;
class PasteboardReading;
struct PasteboardCapture;
class PreferencesManager;
class Scheduler;
class Sounds;
class Timer;
class Workspace;

// Turns every new copy into a clip: reads the general pasteboard the moment it changes hands
// and the drag pasteboard once its drag is over, and hands each new capture to the clip
// store. Where the desktop cannot tell of those moments, a half-second tick looks for them.
// Readings never wait on the owner: they end later, or never.
class ClipboardMonitor {
public:
    struct Platform {
        Pasteboard& general;
        Pasteboard& drag;
        Workspace& workspace;
        KeyEvents& keyEvents;
        Sounds& sounds;
        Scheduler& scheduler;
    };
    // What the poller needs of the clip store.
    struct Store {
        std::function<std::shared_ptr<ClipboardItem>()> newestClip;
        std::function<void(std::shared_ptr<ClipboardItem>)> addClip;
        std::function<void(int)> refreshHistoryRow;
        std::function<void()> saveHistory;

        // The clip store itself, which must outlive the poller or be taken away first.
        static Store of(ClipboardStore& store);
    };

    static inline QString const separatorKey = QStringLiteral("SeparatorString");
    static inline QString const excludedAppsKey = QStringLiteral("ExcludedApps");
    static inline QString const defaultSeparator = QStringLiteral("--- ^d ----");

    ClipboardMonitor(Platform platform, PreferencesManager& prefs, std::optional<Store> store);
    ~ClipboardMonitor();
    ClipboardMonitor(ClipboardMonitor const&) = delete;
    ClipboardMonitor& operator=(ClipboardMonitor const&) = delete;

    // The store went away: changes are still taken, nothing is recorded.
    void setStore(std::optional<Store> store) { m_store = std::move(store); }
    // Whether the clip bar is shown; drags are not taken meanwhile.
    std::function<bool()> isClipBarVisible;

    // What can wake the poller instead of its tick.
    struct Wakeups {
        // pasteboardDidChange() is called whenever the general pasteboard changes hands.
        bool generalChangesAnnounced = false;
        // Where the releases of the mouse buttons are heard: a drag is taken once it is over.
        EventMonitors* eventMonitors = nullptr;
    };
    // With every wakeup it needs (the drag pasteboard must announce its changes too) the
    // poller waits for them; without, it ticks every pollingInterval.
    void start(Wakeups wakeups);
    void start() { start(Wakeups {false, nullptr}); }
    void stop();
    void poll();
    // Told the moment the general pasteboard changes hands: who is in front then decides the
    // exclusion, and a running poller reads the new owner at once.
    void pasteboardDidChange();
    // Told when the clip bar has gone: a drag made under it is taken now.
    void clipBarDidHide();

    // Swallows the change our own next write makes (an outside copy before it is recorded).
    bool skipNextChange = false;
    // Merges the next copy recorded into the newest clip.
    bool appendMode = false;
    // Append mode for the change our own write made alone: a copy another program makes
    // before that write is recorded is a clip of its own, and our write will never be
    // recorded, so it disarms append mode.
    void appendOwnWrite(std::int64_t changeCount)
    {
        appendMode = true;
        m_appendChangeCount = changeCount;
    }
    void disarmAppend()
    {
        appendMode = false;
        m_appendChangeCount.reset();
    }
    double pollingInterval = 0.5;

    std::int64_t lastChangeCount() const { return m_lastChangeCount; }
    std::int64_t lastDragChangeCount() const { return m_lastDragChangeCount; }
    bool isRunning() const { return m_running; }
    // Looks at the pasteboards on a tick rather than when told.
    bool isTicking() const { return m_timer != nullptr; }
    // A reading of the general pasteboard is under way.
    bool isReadingGeneral() const { return m_generalReading != nullptr; }

    // Changes the clip's text in place: text entries give way to the new UTF-8 bytes; the
    // title and the hash follow.
    static void replaceClipText(ClipboardItem& clip, QByteArray const& bytes, QString const& text);
    // Whether a type holds the clip's text in some form (plain, rich, HTML): those the merged
    // text replaces. Pictures, file references and private types are not.
    static bool isTextType(QString const& type);

private:
    bool listenForWakeups(Wakeups wakeups);
    // A drag change left for later (its button held, or the clip bar shown) is looked at again.
    void dragMayBeOver();
    bool checkDragPasteboard();
    void checkGeneralPasteboard();
    bool appendToFirstClip(ClipboardItem const& newClip, ClipboardItem& newestClip);
    void generalCaptured(PasteboardCapture capture);
    void dragCaptured(PasteboardCapture capture);
    void record(std::shared_ptr<ClipboardItem> clip, std::int64_t changeCount);
    void addToStore(std::shared_ptr<ClipboardItem> clip);
    // Runs `step` on this poller later, unless it has gone by then.
    std::function<void(PasteboardCapture)> whileAlive(void (ClipboardMonitor::*step)(PasteboardCapture));
    void forgetFrontmostAtChange();
    QSet<QString> frontmostIdentifierNow();
    // Who was in front when the general pasteboard changed, as far as we were told.
    QSet<QString> takeFrontmostAtChange();
    bool isExcluded(QSet<QString> const& identifiers) const;
    bool clipBarVisible() const { return isClipBarVisible && isClipBarVisible(); }

    Platform m_platform;
    PreferencesManager& m_prefs;
    std::optional<Store> m_store;
    std::unique_ptr<Timer> m_timer;
    bool m_running = false;
    std::unique_ptr<EventMonitor> m_buttonMonitor;
    // The drag pasteboard changed while it could not be taken.
    bool m_dragWaiting = false;
    std::int64_t m_lastChangeCount;
    std::int64_t m_lastDragChangeCount;
    std::optional<std::int64_t> m_appendChangeCount;
    std::unique_ptr<PasteboardReading> m_generalReading;
    std::unique_ptr<PasteboardReading> m_dragReading;
    // Identifiers of the applications in front when the pasteboards changed since the last
    // change was taken; empty means nobody told us, and the application in front now counts.
    QSet<QString> m_frontmostAtChange;
    bool m_changeSeenWithoutIdentifier = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
