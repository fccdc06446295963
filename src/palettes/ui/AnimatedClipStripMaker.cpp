/*
 * Returns a factory that, on each call, builds a history-mode panel with its own window and editor
 * launcher, then attaches the paste and editor hooks to the panel's view. The captured struct
 * holds references, so the store, preferences, scheduler, key events and workspace must outlive
 * both the factory and its panels.
 */
#include "palettes/ui/AnimatedClipStripMaker.h"

#include "browsers/ClipEditorLauncher.h"
#include "palettes/ClipSnapshotCache.h"
#include "palettes/ui/AnimatedClipBrowserPanelWindow.h"
#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QUrl>

std::function<std::unique_ptr<AnimatedClipBrowserPanel>()> animatedClipStripMaker(AnimatedClipStripDesktop desktop)
{
    return [desktop] {
        AnimatedClipBrowserView::Platform platform {desktop.store, desktop.prefs, desktop.scheduler, desktop.keyEvents,
            ClipSnapshotCache::shared()};
        // Bound to the workspace itself, not to the closure's copy of the struct, so the window's
        // callback stays valid once the factory is gone.
        Workspace& workspace = desktop.workspace;
        auto makeWindow = [compositor = desktop.compositorRunning, &workspace](AnimatedClipBrowserPanel& panel) {
            auto activate = [&workspace](WId window) {
                RunningApplication application;
                application.handle = static_cast<std::uint64_t>(window);
                workspace.activate(application);
            };
            return std::unique_ptr<AnimatedClipBrowserPanel::Window>(
                std::make_unique<AnimatedClipBrowserPanelWindow>(panel, compositor, activate));
        };
        auto panel = std::make_unique<AnimatedClipBrowserPanel>(platform, BrowserMode::history, makeWindow);
        auto& view = panel->view();
        view.pasteThroughApplication = desktop.pasteThroughApplication;
        if (desktop.pasteEngine)
            view.pasteEngine = desktop.pasteEngine();
        // Shared, because the callback below keeps the launcher alive after this function returns.
        auto editor = std::make_shared<ClipEditorLauncher>(ClipEditorLauncher::standardFolder(desktop.runtimeFolder),
            [](QString const& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
        view.openInEditor = [editor](ClipboardItem const& clip) { editor->open(clip); };
        return panel;
    };
}
