#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ClipboardItem;
class ClipboardStore;
class KeyEvents;
class Pasteboard;
class PreferencesManager;
class Scheduler;
class Sounds;
class Timer;
class Workspace;

// Turns every new copy into a clip: polls the change counts of the general and the drag
// pasteboards twice a second and hands each new capture to the clip store.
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
    // Set by password managers on copies that must not be kept.
    static inline QString const secretHintType = QStringLiteral("x-kde-passwordManagerHint");

    ClipboardMonitor(Platform platform, PreferencesManager& prefs, std::optional<Store> store);
    ~ClipboardMonitor();
    ClipboardMonitor(ClipboardMonitor const&) = delete;
    ClipboardMonitor& operator=(ClipboardMonitor const&) = delete;

    // The store went away: changes are still taken, nothing is recorded.
    void setStore(std::optional<Store> store) { m_store = std::move(store); }
    // Whether the clip bar is shown; drags are not taken meanwhile.
    std::function<bool()> isClipBarVisible;

    void start();
    void stop();
    void poll();
    // Told the moment a pasteboard changes hands: who is in front then decides the
    // exclusion, not who is in front at the next tick.
    void pasteboardDidChange();

    bool skipNextChange = false;
    bool appendMode = false;
    double pollingInterval = 0.5;

    std::int64_t lastChangeCount() const { return m_lastChangeCount; }
    std::int64_t lastDragChangeCount() const { return m_lastDragChangeCount; }
    bool isRunning() const { return m_timer != nullptr; }

    // Changes the clip's text in place: text entries give way to the new UTF-8 bytes; the
    // title and the hash follow.
    static void replaceClipText(ClipboardItem& clip, QByteArray const& bytes, QString const& text);
    // Whether a type holds the clip's text in some form (plain, rich, HTML): those the merged
    // text replaces. Pictures, file references and private types are not.
    static bool isTextType(QString const& type);

private:
    bool checkDragPasteboard();
    void checkGeneralPasteboard();
    bool appendToFirstClip(ClipboardItem const& newClip, ClipboardItem& newestClip);
    void addToStore(std::shared_ptr<ClipboardItem> clip);
    QSet<QString> frontmostIdentifierNow();
    // Who was in front when the general pasteboard changed, as far as we were told.
    QSet<QString> takeFrontmostAtChange();
    bool isExcluded(QSet<QString> const& identifiers) const;
    bool isMarkedSecret(Pasteboard& pasteboard);
    bool clipBarVisible() const { return isClipBarVisible && isClipBarVisible(); }

    Platform m_platform;
    PreferencesManager& m_prefs;
    std::optional<Store> m_store;
    std::unique_ptr<Timer> m_timer;
    std::int64_t m_lastChangeCount;
    std::int64_t m_lastDragChangeCount;
    // Identifiers of the applications in front when the pasteboards changed since the last
    // change was taken; empty means nobody told us, and the application in front now counts.
    QSet<QString> m_frontmostAtChange;
    bool m_changeSeenWithoutIdentifier = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
