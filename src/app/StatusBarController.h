#pragma once

#include "app/ClipMenuLooks.h"
#include "app/StatusItem.h"
#include "app/StatusMenu.h"
#include "platform/Alerts.h"
#include "platform/Published.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApplicationHost;
class Bundle;
class ClipSet;
class ClipboardStore;
class KeyEvents;
class Pasteboard;
class PasteboardReading;
class PreferencesManager;
class Scheduler;
class Sounds;
class StatusBarDelegate;
class Timer;

// The program's tray item and its menu: windows, the text tools on the clipboard text,
// archives, the history commands and every history clip for pasting. The menu is built
// anew as a whole: at creation, 100 ms after the last change of the history, the
// archive list or an archive's name, and at once after its own actions that change
// what it shows.
class StatusBarController {
public:
    struct Platform {
        Scheduler& scheduler;
        KeyEvents& keyEvents;
        Alerts& alerts;
        Sounds& sounds;
        Pasteboard& general;
        Bundle const& bundle;
        ApplicationHost& host;
        std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
        // A modal alert with one text field holding `fieldText`; the field's text when the
        // first button was chosen, nothing otherwise.
        std::function<std::optional<QString>(Alerts::Alert const&, QString const& fieldText)> runTextFieldAlert;
        // Where the pictures and thumbnails of the history clips are decoded.
        ClipMenuLooks::RunAside runAside = ClipMenuLooks::runOnPool;
    };

    static constexpr double rebuildDelay = 0.1;
    static constexpr int dockMenuClipCount = 10;

    // The delegate is held weakly: clear it with setAppDelegate(nullptr) before it goes.
    StatusBarController(ClipboardStore& store, StatusBarDelegate* appDelegate, Platform platform);
    ~StatusBarController();
    StatusBarController(StatusBarController const&) = delete;
    StatusBarController& operator=(StatusBarController const&) = delete;

    void setAppDelegate(StatusBarDelegate* appDelegate) { m_appDelegate = appDelegate; }

    void setupStatusItem();
    void rebuildMenu();
    StatusMenu const& menu() const { return m_menu; }
    StatusItem* statusItem() const { return m_statusItem.get(); }
    StatusMenu dockMenu() const;

    // The outline of the status menu for the store's current state.
    StatusMenu buildMenu() const;
    StatusMenuItem buildToolsMenu() const;
    std::vector<StatusMenuItem> buildClipSetItems() const;
    std::vector<StatusMenuItem> buildHistoryItems() const;
    // Titled, and in the history block shown with an image, as far as that is known without
    // decoding a picture: what must be decoded is decoded aside, and the menu built again.
    static StatusMenuItem clipItem(ClipboardItem const& clip, std::shared_ptr<ClipboardItem> represented, std::int64_t position);

    // Runs the action of a chosen item.
    void perform(StatusMenuItem const& item);

    void showAbout();
    void openOnlineManual();
    void showPreferences();
    void checkForUpdates();
    void openSuggestions();
    void quit();
    void executeTool(StatusMenuItem const& item);
    void showHistoryBrowser();
    void toggleClipBar();
    void selectClipSet(StatusMenuItem const& item);
    void newClipSet();
    void copyToArchive();
    void pasteFromArchive();
    void showArchiveBrowser();
    void sortHistoryByName();
    void sortHistoryByDate();
    void reverseHistoryOrder();
    void pasteAllHistory();
    void pasteAllHistoryReversed();
    void reloadHistoryFromDisk();
    void archiveAllHistory();
    void deleteAllHistory();
    void pasteHistoryClip(StatusMenuItem const& item);

    using Clips = std::vector<std::shared_ptr<ClipboardItem>>;
    static void sortHistoryTitlesAscending(Clips& clips);
    static void sortClipsByDate(Clips& clips, bool laterFirst);

private:
    void pasteClip(std::shared_ptr<ClipboardItem> const& clip);
    void toolApplied(bool written);
    void makeActive(QString const& name);
    void scheduleRebuild(std::unique_ptr<Timer>& debounce);
    void followArchiveNames(std::vector<std::shared_ptr<ClipSet>> const& sets);

    ClipboardStore& m_store;
    StatusBarDelegate* m_appDelegate;
    Platform m_platform;
    PreferencesManager& m_prefs;
    ClipMenuLooks m_looks {m_platform.scheduler, m_platform.runAside, [this] { rebuildMenu(); }};
    std::unique_ptr<StatusItem> m_statusItem;
    StatusMenu m_menu;
    std::vector<Cancellable> m_cancellables;
    std::vector<Cancellable> m_archiveNameChanges;
    std::unique_ptr<Timer> m_historyDebounce;
    std::unique_ptr<Timer> m_clipSetsDebounce;
    // The clipboard's text being read for a tool; a newer tool takes its place.
    std::unique_ptr<PasteboardReading> m_toolReading;
};

// Opens the text in its default application when it forms a link; nothing otherwise.
void openURLString(QString const& text);
// The beta build's page in a beta build, the online manual otherwise.
void openHelpPage(Bundle const& bundle);
// The maker's support page.
QString supportPageAddress();
