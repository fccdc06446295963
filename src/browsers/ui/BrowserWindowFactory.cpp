#include "browsers/ui/BrowserWindowFactory.h"

#include "app/AppDelegate.h"
#include "browsers/ClipEditorLauncher.h"
#include "browsers/ui/BrowserWindowWidget.h"
#include "browsers/ui/SearchDrawerContent.h"
#include "browsers/ui/SearchResultsBrowserView.h"
#include "model/PreferencesManager.h"
#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QUrl>

std::function<std::unique_ptr<BrowserWindow>(BrowserMode)> BrowserWindowFactory::make() const
{
    auto editor = std::make_shared<ClipEditorLauncher>(ClipEditorLauncher::standardFolder(runtimeFolder),
        [](QString const& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    return [factory = *this, editor](BrowserMode mode) -> std::unique_ptr<BrowserWindow> {
        Workspace& workspace = factory.workspace;
        BrowserWindowWidget::Hooks hooks;
        hooks.requestActivation = [&workspace](WId window) {
            RunningApplication application;
            application.handle = static_cast<std::uint64_t>(window);
            return workspace.activate(application);
        };
        if (mode == BrowserMode::search)
            hooks.makeDrawerContent = SearchDrawerContent::factory({factory.store, factory.platform.scheduler, factory.general,
                [editor](ClipboardItem const& clip) { return editor->open(clip); }});
        auto window = std::make_unique<BrowserWindowWidget>(factory.store, mode, factory.platform, factory.prefs,
            factory.prefs.defaults(), std::move(hooks));
        auto& controller = window->controller();
        controller.pasteClip = [](std::shared_ptr<ClipboardItem> const& clip) {
            if (auto* delegate = AppDelegate::shared())
                delegate->paste(clip, false, false);
        };
        controller.openInEditor = [editor](ClipboardItem const& clip) { return editor->open(clip); };
        controller.showSearchWindow = [] {
            if (auto* delegate = AppDelegate::shared())
                delegate->showSearchBrowserWindow();
        };
        if (mode == BrowserMode::search)
            new SearchResultsBrowserView(window->view());
        return window;
    };
}
