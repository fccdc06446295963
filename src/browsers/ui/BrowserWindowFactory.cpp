/*
 * Assembles a browser window for a mode and connects it to the application. make() returns a
 * function that first chooses the drawer content for the mode, then constructs the window, and
 * last sets the controller's callbacks and the mode's toolbar or search view. That order matters:
 * the hooks are moved into the window, and the controller exists only once the window does. The
 * store, preferences, pasteboard, alerts and workspace are held by reference throughout, so they
 * must outlive the returned function and its windows.
 */
#include "browsers/ui/BrowserWindowFactory.h"

#include "browsers/ArchDrawerModel.h"
#include "browsers/ClipEditorLauncher.h"
#include "browsers/ui/ArchDrawerView.h"
#include "browsers/ui/ArchiveBrowserToolbar.h"
#include "browsers/ui/HistoryBrowserToolbar.h"
#include "browsers/ui/BrowserView.h"
#include "browsers/ui/BrowserWindowWidget.h"
#include "browsers/ui/ClipDetailDrawerView.h"
#include "model/FormatHelpers.h"
#include "platform/Alerts.h"
#include "browsers/ui/SearchDrawerContent.h"
#include "browsers/ui/SearchResultsBrowserView.h"
#include "model/PreferencesManager.h"
#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QUrl>

std::function<std::unique_ptr<BrowserWindow>(BrowserMode)> BrowserWindowFactory::make() const
{
    // One launcher is shared by every window this function makes; the callbacks hold the shared
    // pointer, so it lives as long as the last of them.
    auto editor = std::make_shared<ClipEditorLauncher>(ClipEditorLauncher::standardFolder(runtimeFolder),
        [](QString const& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    // The factory is captured by copy, so the returned function does not depend on the original
    // struct. The copy's reference members still name the same objects.
    return [factory = *this, editor](BrowserMode mode) -> std::unique_ptr<BrowserWindow> {
        Workspace& workspace = factory.workspace;
        BrowserWindowWidget::Hooks hooks;
        hooks.requestActivation = [&workspace](WId window) {
            RunningApplication application;
            // The window id travels in the handle field, widened to 64 bits; the other fields keep
            // their defaults.
            application.handle = static_cast<std::uint64_t>(window);
            return workspace.activate(application);
        };
        if (mode == BrowserMode::archive)
            hooks.makeDrawerContent = [factory, editor](std::shared_ptr<ClipboardItem> const& clip, DrawerController& drawer) -> QWidget* {
                auto model = std::make_unique<ArchDrawerModel>(clip, factory.store,
                    ArchDrawerModel::Platform {factory.platform.sounds, factory.pasteboard, factory.alerts});
                // The drawer's callback is looked up at the moment of deletion, so one assigned
                // after this content was built still counts, and an unset one is skipped.
                model->onDelete = [&drawer](std::shared_ptr<ClipboardItem> const& c) {
                    if (drawer.onClipDeleted)
                        drawer.onClipDeleted(c);
                };
                // Success for a drawer is any outcome except notWritten. The controller's callback
                // below is stricter and accepts only opened.
                model->openInEditor = [editor](ClipboardItem const& c) { return editor->open(c) != ClipEditorLauncher::Opening::notWritten; };
                return new ArchDrawerView(std::move(model), drawer);
            };
        if (mode == BrowserMode::history)
            hooks.makeDrawerContent = ClipDetailDrawerView::factory(factory.store,
                {factory.platform.scheduler, factory.platform.sounds, factory.pasteboard, factory.alerts},
                [editor](ClipboardItem const& clip) { return editor->open(clip) != ClipEditorLauncher::Opening::notWritten; });
        if (mode == BrowserMode::search)
            hooks.makeDrawerContent = SearchDrawerContent::factory({factory.store, factory.platform.scheduler, &factory.pasteboard,
                [editor](ClipboardItem const& clip) { return editor->open(clip) != ClipEditorLauncher::Opening::notWritten; }});
        // The hooks are moved from here on, so every one of them has to be set above this line.
        auto window = std::make_unique<BrowserWindowWidget>(factory.store, mode, factory.platform, factory.prefs,
            factory.prefs.defaults(), std::move(hooks));
        auto& controller = window->controller();
        controller.pasteClip = factory.app.pasteClip;
        controller.openInEditor = [editor](ClipboardItem const& clip) { return editor->open(clip) == ClipEditorLauncher::Opening::opened; };
        controller.showSearchWindow = factory.app.showSearchWindow;
        if (mode == BrowserMode::archive) {
            Pasteboard& pasteboard = factory.pasteboard;
            // The clip is written first and skip is called afterwards. The hook is copied into the
            // callback and may be empty.
            controller.copyClip = [&pasteboard, skip = factory.app.skipNextClipboardChange](std::shared_ptr<ClipboardItem> const& clip) {
                clip->writeToPasteboard(pasteboard, false);
                if (skip)
                    skip();
            };
            // The toolbar is created without a parent; adding it to the view's layout gives it
            // one, and the view deletes it.
            window->view().setToolbar(factory.makeArchiveToolbar(controller));
        }
        if (mode == BrowserMode::history)
            window->view().setToolbar(factory.makeHistoryToolbar(controller));
        if (mode == BrowserMode::search)
            new SearchResultsBrowserView(window->view());
        return window;
    };
}

// The clearDrawer hook keeps a reference to the controller. This holds because BrowserView deletes
// its toolbar before it lets the controller go.
BrowserToolbar::Hooks BrowserWindowFactory::toolbarHooks(BrowserController& controller) const
{
    BrowserToolbar::Hooks hooks;
    hooks.clearDrawer = [&controller] { controller.clearDrawer(); };
    hooks.showSearch = app.showSearchWindow;
    hooks.runPrefs = app.runPrefsCommand;
    // The engine is asked for once, when the toolbar is built. An unset hook and a null engine
    // have the same result: tools stays empty.
    if (auto* engine = app.pasteEngine ? app.pasteEngine() : nullptr)
        hooks.tools = std::make_unique<BrowserToolsMenu>(store, *engine);
    return hooks;
}

QWidget* BrowserWindowFactory::makeArchiveToolbar(BrowserController& controller) const
{
    // The wrapper always gives the commands a callable function; when the application set no paste
    // hook, the text is dropped.
    ArchiveToolbarCommands commands(store, [paste = app.pasteString](QString const& text) {
        if (paste)
            paste(text);
    });
    auto hooks = toolbarHooks(controller);
    // Set for the archive only. makeHistoryToolbar leaves it null, so the quick toggles are not
    // asked for there.
    hooks.quickPrefs = &prefs;
    return new ArchiveBrowserToolbar(std::move(commands), std::move(hooks));
}

QWidget* BrowserWindowFactory::makeHistoryToolbar(BrowserController& controller) const
{
    return new HistoryBrowserToolbar(HistoryToolbarCommands(store), toolbarHooks(controller));
}
