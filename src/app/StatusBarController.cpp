/*
 * Builds the status menu from the store's history and archives and carries out the items chosen
 * from it. A change to the history, the archive list or an archive's name starts a debounce timer,
 * which rebuilds the whole menu and passes it to the status item. A choice comes back through
 * onChoose to perform, which switches on the item's action; the handlers take their clip, archive
 * or tool from the item's represented object. List changes go to the store, while windows and the
 * paste of a single clip go to the application delegate, which may be null.
 */
#include "app/StatusBarController.h"

#include "app/ApplicationHost.h"
#include "app/PasteEngine.h"
#include "app/StatusBarDelegate.h"
#include "browsers/HistoryToolbarCommands.h"
#include "model/FormatHelpers.h"
#include "model/PreferencesManager.h"
#include "platform/Bundle.h"
#include "platform/KeyEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"
#include "store/CanonicalText.h"
#include "store/ClipSorting.h"
#include "store/ClipboardStore.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

QString const onlineManualAddress = QStringLiteral("https://orlune.app/manual/");
QString const betaPageAddress = QStringLiteral("https://orlune.app/beta/");
QString const supportAddress = QStringLiteral("https://orlune.app/support/");

StatusMenuItem actionItem(QString const& title, StatusMenuAction action)
{
    StatusMenuItem item;
    item.title = title;
    item.action = action;
    return item;
}

StatusMenuItem submenuItem(QString const& title, std::vector<StatusMenuItem> submenu)
{
    StatusMenuItem item;
    item.title = title;
    item.hasSubmenu = true;
    item.submenu = std::move(submenu);
    return item;
}

}

StatusBarController::StatusBarController(ClipboardStore& store, StatusBarDelegate* appDelegate, Platform platform)
    : m_store(store)
    , m_appDelegate(appDelegate)
    , m_platform(std::move(platform))
    , m_prefs(store.prefs)
{
    // Builds the first menu right away, so that a status item does not wait for a timer to get
    // one.
    setupStatusItem();
    // History and archives have a timer each, so a run of changes in one does not put off the
    // rebuild that is due for the other.
    m_cancellables.push_back(store.history.sink([this](auto const&) { scheduleRebuild(m_historyDebounce); }));
    m_cancellables.push_back(store.clipSets.sink([this](auto const& sets) {
        followArchiveNames(sets);
        scheduleRebuild(m_clipSetsDebounce);
    }));
    followArchiveNames(store.clipSets());
    // Both subscriptions deliver the current value when they are made.
    scheduleRebuild(m_historyDebounce);
    scheduleRebuild(m_clipSetsDebounce);
}

StatusBarController::~StatusBarController() = default;

// Storing the new timer destroys the one held before. In a burst each change puts the rebuild off
// again, and the timer of the last change is the one left.
void StatusBarController::scheduleRebuild(std::unique_ptr<Timer>& debounce)
{
    debounce = m_platform.scheduler.startTimer(rebuildDelay, false, [this] { rebuildMenu(); });
}

void StatusBarController::followArchiveNames(std::vector<std::shared_ptr<ClipSet>> const& sets)
{
    // A rename changes no list, yet the menu names the archives.
    m_archiveNameChanges.clear();
    // The earlier subscriptions are dropped above, so an archive that stays in the list is not
    // watched twice.
    for (auto const& set : sets)
        m_archiveNameChanges.push_back(set->name.sink([this](auto const&) { scheduleRebuild(m_clipSetsDebounce); }));
}

// Without a factory, or when it makes nothing, there is no status item. The rest still works:
// rebuildMenu builds and keeps the menu and skips handing it over.
void StatusBarController::setupStatusItem()
{
    if (!m_platform.makeStatusItem)
        return;
    m_statusItem = m_platform.makeStatusItem();
    if (!m_statusItem)
        return;
    m_statusItem->setImage(QStringLiteral("BrimvaleSmallIcon"), QStringLiteral("doc.on.clipboard"), QStringLiteral("Brimvale Orlune"));
    m_statusItem->setToolTip(localizedString(QStringLiteral("menu.tooltip")));
    // The handler is in place before the first menu is set, so no choice can arrive without one.
    m_statusItem->onChoose = [this](StatusMenuItem const& item) { perform(item); };
    rebuildMenu();
}

void StatusBarController::rebuildMenu()
{
    // Built anew from the store as a whole, never patched, so a change needs no matching edit to
    // single items.
    m_menu = buildMenu();
    if (m_statusItem)
        m_statusItem->setMenu(m_menu);
    m_looks.lookAt(m_store.history());
}

// Building

StatusMenu StatusBarController::buildMenu() const
{
    using A = StatusMenuAction;
    StatusMenu menu;
    // Items carry their own enabled state; the line for an empty history relies on that to stay
    // disabled.
    menu.autoenablesItems = false;
    auto& items = menu.items;

    std::vector<StatusMenuItem> application {
        actionItem(localizedString(QStringLiteral("menu.about")), A::showAbout),
        StatusMenuItem::separator(),
        actionItem(localizedString(QStringLiteral("menu.onlineManual")), A::openOnlineManual),
        actionItem(localizedString(QStringLiteral("menu.preferences")), A::showPreferences),
        StatusMenuItem::separator(),
    };
    if (!m_platform.bundle.isBetaRelease())
        application.push_back(actionItem(localizedString(QStringLiteral("menu.checkForUpdates")), A::checkForUpdates));
    application.push_back(actionItem(localizedString(QStringLiteral("menu.suggestions")), A::openSuggestions));
    application.push_back(StatusMenuItem::separator());
    auto quit = actionItem(localizedString(QStringLiteral("menu.quit")), A::quit);
    quit.keyEquivalent = QStringLiteral("q");
    quit.keyEquivalentModifiers = ModifierFlag::command;
    application.push_back(quit);
    items.push_back(submenuItem(localizedString(QStringLiteral("common.appName")), std::move(application)));
    items.push_back(StatusMenuItem::separator());

    items.push_back(buildToolsMenu());
    items.push_back(actionItem(localizedString(QStringLiteral("menu.searchClips")), A::showHistoryBrowser));
    items.push_back(actionItem(localizedString(QStringLiteral("menu.animatedClipBrowser")), A::toggleClipBar));
    items.push_back(actionItem(localizedString(QStringLiteral("menu.showClipStrip")), A::showClipStrip));
    items.push_back(StatusMenuItem::separator());

    for (auto& item : buildClipSetItems())
        items.push_back(std::move(item));
    items.push_back(StatusMenuItem::separator());

    items.push_back(submenuItem(localizedString(QStringLiteral("menu.clipHistory")), {
        actionItem(localizedString(QStringLiteral("menu.sortHistoryByName")), A::sortHistoryByName),
        actionItem(localizedString(QStringLiteral("menu.sortHistoryByDate")), A::sortHistoryByDate),
        actionItem(localizedString(QStringLiteral("menu.reverseHistory")), A::reverseHistoryOrder),
        StatusMenuItem::separator(),
        actionItem(localizedString(QStringLiteral("menu.pasteAllHistory")), A::pasteAllHistory),
        actionItem(localizedString(QStringLiteral("menu.pasteAllHistoryReversed")), A::pasteAllHistoryReversed),
        StatusMenuItem::separator(),
        actionItem(localizedString(QStringLiteral("menu.reloadHistory")), A::reloadHistoryFromDisk),
        StatusMenuItem::separator(),
        actionItem(localizedString(QStringLiteral("menu.archiveAllHistory")), A::archiveAllHistory),
        StatusMenuItem::separator(),
        actionItem(localizedString(QStringLiteral("menu.deleteAllHistory")), A::deleteAllHistory),
    }));
    // The clips themselves are top-level items, below the submenu that acts on the whole history.
    for (auto& item : buildHistoryItems())
        items.push_back(std::move(item));
    return menu;
}

StatusMenuItem StatusBarController::buildToolsMenu() const
{
    std::vector<StatusMenuItem> tools;
    std::optional<QString> category;
    for (auto tool : TextTools::Tool::allCases()) {
        auto thisCategory = tool.localizedCategory();
        // A separator goes in where the category changes, and none before the first tool. This
        // counts on allCases listing the tools grouped by category: A, A, B gives one separator,
        // but A, B, A would give two.
        if (category && *category != thisCategory)
            tools.push_back(StatusMenuItem::separator());
        category = thisCategory;
        auto item = actionItem(tool.localizedTitle(), StatusMenuAction::executeTool);
        // executeTool reads the tool back by exactly this type; another type stored here would
        // make the item do nothing.
        item.representedObject = tool;
        tools.push_back(std::move(item));
    }
    return submenuItem(localizedString(QStringLiteral("menu.clipTools")), std::move(tools));
}

std::vector<StatusMenuItem> StatusBarController::buildClipSetItems() const
{
    std::vector<StatusMenuItem> archives;
    auto const& activeName = m_store.activeClipSetName();
    for (auto const& clipSet : m_store.clipSets()) {
        auto item = actionItem(clipSet->name(), StatusMenuAction::selectClipSet);
        // The item shares ownership of the archive, so the object stays valid for selectClipSet
        // even if the store has dropped it since the menu was built.
        item.representedObject = clipSet;
        // Compared with canonicallyEqual and not by code units, so that two Unicode spellings of
        // one name count as the same archive.
        item.checked = canonicallyEqual(clipSet->name(), activeName);
        archives.push_back(std::move(item));
    }
    archives.push_back(StatusMenuItem::separator());
    archives.push_back(actionItem(localizedString(QStringLiteral("menu.newClipSet")), StatusMenuAction::newClipSet));
    return {
        submenuItem(localizedString(QStringLiteral("menu.selectClipArchive")), std::move(archives)),
        actionItem(localizedMenuCopyToArchive(activeName), StatusMenuAction::copyToArchive),
        actionItem(localizedMenuPasteFromArchive(activeName), StatusMenuAction::pasteFromArchive),
        actionItem(localizedMenuManageArchive(activeName), StatusMenuAction::showArchiveBrowser),
    };
}

std::vector<StatusMenuItem> StatusBarController::buildHistoryItems() const
{
    std::vector<StatusMenuItem> items;
    auto const& history = m_store.history();
    // A single disabled line stands in for the list, so the section is never blank.
    if (history.empty()) {
        StatusMenuItem empty;
        empty.title = localizedString(QStringLiteral("common.emptyHistory"));
        empty.enabled = false;
        items.push_back(std::move(empty));
        return items;
    }
    items.reserve(history.size());
    for (std::size_t position = 0; position < history.size(); ++position) {
        auto item = clipItem(*history[position], history[position], std::int64_t(position));
        item.image = m_looks.image(*history[position]);
        // Positions 0 to 8 get the keys 1 to 9, and position 9 gets 0 from (9 + 1) % 10. Later
        // clips have no key.
        if (position < 10) {
            item.keyEquivalent = QString::number((position + 1) % 10);
            item.keyEquivalentModifiers = ModifierFlag::command;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The reference serves the title; the shared pointer goes into the item and keeps the clip alive
// for as long as the item exists, even after the clip has left the history.
StatusMenuItem StatusBarController::clipItem(ClipboardItem const& clip, std::shared_ptr<ClipboardItem> represented, std::int64_t position)
{
    auto item = actionItem(ClipMenuLooks::title(clip), StatusMenuAction::pasteHistoryClip);
    item.tag = position;
    item.representedObject = std::move(represented);
    return item;
}

// Built from the history as it is at the call, not from m_menu. The items come from clipItem
// alone, so they have neither the pictures nor the number keys that buildHistoryItems adds.
StatusMenu StatusBarController::dockMenu() const
{
    StatusMenu menu;
    auto const& history = m_store.history();
    // A short history limits the count, so the loop stays inside the list; an empty one gives an
    // empty menu.
    auto count = std::min<std::size_t>(dockMenuClipCount, history.size());
    for (std::size_t position = 0; position < count; ++position)
        menu.items.push_back(clipItem(*history[position], history[position], std::int64_t(position)));
    return menu;
}

// Actions

void StatusBarController::perform(StatusMenuItem const& item)
{
    using A = StatusMenuAction;
    // There is no default case, so a compiler that warns about unhandled enumerators will point
    // out a new action that is not handled here.
    switch (item.action) {
    case A::none: return;
    case A::showAbout: return showAbout();
    case A::openOnlineManual: return openOnlineManual();
    case A::showPreferences: return showPreferences();
    case A::checkForUpdates: return checkForUpdates();
    case A::openSuggestions: return openSuggestions();
    case A::quit: return quit();
    case A::executeTool: return executeTool(item);
    case A::showHistoryBrowser: return showHistoryBrowser();
    case A::toggleClipBar: return toggleClipBar();
    case A::showClipStrip:
        if (m_appDelegate)
            m_appDelegate->showAnimatedClipStrip();
        return;
    case A::selectClipSet: return selectClipSet(item);
    case A::newClipSet: return newClipSet();
    case A::copyToArchive: return copyToArchive();
    case A::pasteFromArchive: return pasteFromArchive();
    case A::showArchiveBrowser: return showArchiveBrowser();
    case A::sortHistoryByName: return sortHistoryByName();
    case A::sortHistoryByDate: return sortHistoryByDate();
    case A::reverseHistoryOrder: return reverseHistoryOrder();
    case A::pasteAllHistory: return pasteAllHistory();
    case A::pasteAllHistoryReversed: return pasteAllHistoryReversed();
    case A::reloadHistoryFromDisk: return reloadHistoryFromDisk();
    case A::archiveAllHistory: return archiveAllHistory();
    case A::deleteAllHistory: return deleteAllHistory();
    case A::pasteHistoryClip: return pasteHistoryClip(item);
    }
}

void StatusBarController::showAbout()
{
    // Brought to the front first, or the panel could open behind the windows of the application in
    // use.
    m_platform.host.activateIgnoringOtherApps();
    m_platform.host.orderFrontStandardAboutPanel();
}

void StatusBarController::openOnlineManual() { openHelpPage(m_platform.bundle); }

void StatusBarController::showPreferences()
{
    if (m_appDelegate)
        m_appDelegate->showPreferencesWindow();
}

void StatusBarController::checkForUpdates()
{
    // No self-update framework here: distributions update the package, so the item says so.
    if (!m_appDelegate)
        return;
    Alerts::Alert alert {.cancelButton = 0};
    alert.style = Alerts::Style::informational;
    alert.messageText = localizedString(QStringLiteral("alert.updates.title"));
    alert.informativeText = localizedString(QStringLiteral("alert.updates.message"));
    m_platform.alerts.runModal(alert);
}

void StatusBarController::openSuggestions() { openURLString(supportPageAddress()); }

void StatusBarController::quit() { m_platform.host.terminate(); }

// Starts the tool on the general pasteboard; the paste follows from toolApplied once the tool
// reports whether it wrote a result. An item that holds no tool is ignored.
void StatusBarController::executeTool(StatusMenuItem const& item)
{
    auto const* tool = std::get_if<TextTools::Tool>(&item.representedObject);
    if (!tool)
        return;
    replaceReading(m_toolReading, [&] {
        return TextTools::apply(*tool, m_platform.general, [this](bool written) { toolApplied(written); });
    });
}

void StatusBarController::toolApplied(bool written)
{
    // A tool that left the clipboard as it was must not paste whatever it holds.
    if (!written) {
        m_platform.sounds.beep();
        return;
    }
    // The result is on the clipboard already, so a missing delegate or missing trust costs just
    // the automatic paste.
    if (!m_appDelegate)
        return;
    auto& engine = m_appDelegate->pasteEngine();
    if (engine.isAccessibilityTrusted()) {
        // Posted directly, with no activatePreviousApp and no delay before it: the keystroke goes
        // to whatever has the focus now.
        engine.postKeystroke(PasteEngine::keyCodeV, PasteEngine::commandFlag);
        engine.playPasteSound();
    } else {
        PasteEngine::printCannotPaste();
        engine.requestAccessibilityPermission();
    }
}

void StatusBarController::showHistoryBrowser()
{
    if (m_appDelegate)
        m_appDelegate->showSearchBrowserWindow();
}

void StatusBarController::toggleClipBar()
{
    if (m_appDelegate)
        m_appDelegate->toggleClipBarPanel();
}

// The name is kept in three places: the store, the preferences object and the stored defaults.
// Switching archives through here keeps them in agreement.
void StatusBarController::makeActive(QString const& name)
{
    m_store.activeClipSetName = name;
    m_prefs.lastClipSet = name;
    m_prefs.defaults().setObject(name, QStringLiteral("LastClipSet"));
}

void StatusBarController::selectClipSet(StatusMenuItem const& item)
{
    auto const* clipSet = std::get_if<std::shared_ptr<ClipSet>>(&item.representedObject);
    // The item may hold another kind of object, which gives a null pointer here, or an empty
    // shared pointer; both end the action.
    if (!clipSet || !*clipSet)
        return;
    // The name is read at the time of the choice, so a rename since the menu was built is
    // respected.
    makeActive((*clipSet)->name());
    // No subscription here watches the active name, so without this call the check mark and the
    // archive items would go on showing the old one.
    rebuildMenu();
}

// Asks for a name, creates the archive and makes it active. Cancelling, a blank name or a refusal
// by the store ends it with the active archive unchanged.
void StatusBarController::newClipSet()
{
    if (!m_platform.runTextFieldAlert)
        return;
    m_platform.host.activateIgnoringOtherApps();
    // Cancel: nothing is created.
    Alerts::Alert alert {.cancelButton = 1};
    alert.messageText = localizedString(QStringLiteral("alert.newClipSet.title"));
    alert.informativeText = localizedString(QStringLiteral("alert.newClipSet.message"));
    // cancelButton above is an index into this list, so 1 is the second button. Reordering the
    // buttons means changing both.
    alert.buttons = {localizedString(QStringLiteral("common.create")), localizedString(QStringLiteral("common.cancel"))};
    auto answer = m_platform.runTextFieldAlert(alert, localizedString(QStringLiteral("alert.newClipSet.defaultName")));
    if (!answer)
        return;
    // Spaces and tabs only: a line break stays, and the name check refuses it.
    auto name = *answer;
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // "  My clips " becomes "My clips", with the inner space kept. A name made of blanks alone
    // ends up empty, and the action stops without a message.
    while (!name.isEmpty() && isBlank(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && isBlank(name.back()))
        name.chop(1);
    if (name.isEmpty())
        return;
    std::shared_ptr<ClipSet> created;
    try {
        // A refused name arrives as an exception; the store turns it into the text of the alert.
        created = m_store.createArchive(name);
    } catch (...) {
        Alerts::Alert failure {.cancelButton = 0};
        failure.messageText = ClipboardStore::localizedDescription(std::current_exception());
        m_platform.alerts.runModal(failure);
        return;
    }
    // Uses the name the archive really has, not the typed text, so that a lookup by the active
    // name finds it.
    makeActive(created->name());
    // Written out at once only when the store is ready to persist and the user keeps clips after
    // quitting; otherwise nothing is saved here.
    if (m_store.persistenceReady && m_prefs.saveClipsOnQuit()) {
        m_store.saveHistory();
        m_store.saveArchives();
        m_store.saveMetadata();
    }
    rebuildMenu();
}

// Moves the clip, despite the name: the first clip of the history goes to the front of the active
// archive and is then handed to deleteClip. An empty history, no active archive, no free slot or a
// locked clip ends it before anything has changed.
void StatusBarController::copyToArchive()
{
    auto const& history = m_store.history();
    if (history.empty())
        return;
    // A copy of the shared pointer, not a reference into the history: the clip must stay alive
    // while deleteClip is given it below.
    auto clip = history.front();
    auto archive = m_store.activeClipSet();
    if (!archive)
        return;
    // A negative slot means the archive has none free. Asked before the first change, so that a
    // refusal leaves both lists as they were.
    auto slot = archive->nextFreeHotkeySlot();
    if (slot < 0 || clip->isLocked)
        return;
    clip->hotkeyID = slot;
    archive->clips.modify([&](auto& clips) { clips.insert(clips.begin(), clip); });
    archive->modifiedAt = SavedForm::savableNow();
    m_store.deleteClip(*clip);
    m_store.saveArchives();
    m_store.objectWillChange.send();
}

// Pastes the clip at the front of the active archive, which is the one copyToArchive put there
// last unless the order has changed since.
void StatusBarController::pasteFromArchive()
{
    auto archive = m_store.activeClipSet();
    if (!archive || archive->clips().empty())
        return;
    pasteClip(archive->clips().front());
}

void StatusBarController::showArchiveBrowser()
{
    if (m_appDelegate)
        m_appDelegate->showArchiveBrowserWindow();
}

void StatusBarController::sortHistoryTitlesAscending(Clips& clips) { sortClipsByTitle(clips); }

// The global function of the same name does the sorting. The leading :: in the call is needed,
// because inside the class the plain name would find this member.
void StatusBarController::sortClipsByDate(Clips& clips, bool laterFirst)
{
    ::sortClipsByDate(clips, laterFirst ? DateOrder::laterFirst : DateOrder::earlierFirst);
}

void StatusBarController::sortHistoryByName()
{
    m_store.history.modify([](Clips& clips) { sortHistoryTitlesAscending(clips); });
    // Rebuilt here so that the menu shows the new order without waiting for the debounce timer.
    rebuildMenu();
}

void StatusBarController::sortHistoryByDate()
{
    m_store.history.modify([](Clips& clips) { sortClipsByDateDescending(clips); });
    rebuildMenu();
}

void StatusBarController::reverseHistoryOrder()
{
    // One reverse for this menu and the history browser's, on the flag they share.
    HistoryToolbarCommands(m_store).reverseOrder();
    rebuildMenu();
}

// The store does this paste itself, without pasteClip, so neither the raw paste preference nor the
// Option key is looked at here.
void StatusBarController::pasteAllHistory() { m_store.pasteAllHistory(); }

void StatusBarController::pasteAllHistoryReversed() { m_store.pasteAllHistoryReversed(); }

void StatusBarController::reloadHistoryFromDisk()
{
    m_store.reloadHistoryFromDisk();
    rebuildMenu();
}

void StatusBarController::archiveAllHistory()
{
    m_store.archiveHistory();
    rebuildMenu();
}

void StatusBarController::deleteAllHistory()
{
    // Uses the same command class as reverseHistoryOrder, so a change to its deletion applies to
    // this menu too.
    HistoryToolbarCommands(m_store).deleteAll();
    rebuildMenu();
}

// Pastes the clip object held by the item, not whatever is now at the position in its tag, so a
// history that changed while the menu was open does not swap in another clip.
void StatusBarController::pasteHistoryClip(StatusMenuItem const& item)
{
    auto const* clip = std::get_if<std::shared_ptr<ClipboardItem>>(&item.representedObject);
    if (!clip || !*clip)
        return;
    pasteClip(*clip);
}

void StatusBarController::pasteClip(std::shared_ptr<ClipboardItem> const& clip)
{
    bool optionHeld = (m_platform.keyEvents.modifierFlags() & ModifierFlag::option) != 0;
    // Option reverses the preference for this one paste. With alwaysPasteRaw on, a plain choice
    // pastes plain text and a held Option keeps the formatting; with it off, a held Option pastes
    // plain text.
    bool plainText = m_prefs.alwaysPasteRaw() != optionHeld;
    if (m_appDelegate)
        m_appDelegate->paste(clip, plainText, false);
}

// Web pages

void openURLString(QString const& text)
{
    QUrl url(text, QUrl::StrictMode);
    // Strict mode makes malformed text invalid instead of repairing it. A bare path would still
    // pass as a valid relative URL, so the scheme is tested as well.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    QDesktopServices::openUrl(url);
}

// Beta builds get the beta page in place of the manual.
void openHelpPage(Bundle const& bundle) { openURLString(bundle.isBetaRelease() ? betaPageAddress : onlineManualAddress); }

// The constant is local to this source file; other code gets the address through this function.
QString supportPageAddress() { return supportAddress; }
