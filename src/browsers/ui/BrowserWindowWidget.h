#pragma once

#include "browsers/BrowserController.h"
#include "browsers/BrowserWindow.h"

#include <QWidget>

#include <functional>

class BrowserView;
class DrawerPanelWidget;
class UserDefaults;

// A browser's ordinary top-level window: titled from the catalog, at least 245 × 340,
// centred at first and then where the user left it (saved under the mode's autosave
// name on every move and resize), hidden rather than destroyed by its close button.
class BrowserWindowWidget final : public QWidget, public BrowserWindow {
public:
    struct Hooks {
        // Asks the desktop to activate the window (the EWMH request); false when it did not.
        std::function<bool(WId)> requestActivation;
        // Builds a drawer's content for a clip; it reports deletes and moves through the
        // drawer's callbacks. Unset, the drawer shows the clip's text.
        std::function<QWidget*(std::shared_ptr<ClipboardItem> const&, DrawerController&)> makeDrawerContent;
    };

    BrowserWindowWidget(ClipboardStore& store, BrowserMode mode, BrowserController::Platform platform, PreferencesManager& prefs,
        UserDefaults& defaults, Hooks hooks);
    ~BrowserWindowWidget() override;

    static QString geometryKey(BrowserMode mode);
    static constexpr int activationCheckDelayMs = 150;

    BrowserView& view() const { return *m_view; }
    BrowserController& controller() const;
    DrawerPanelWidget* drawerPanel() const { return m_drawerPanel; }

    // Qt counts a minimized window as visible; on the screen it is not.
    bool isVisible() const override { return QWidget::isVisible() && !QWidget::isMinimized(); }
    bool isMiniaturized() const override { return QWidget::isMinimized(); }
    void deminiaturize() override;
    void showWindow() override;
    void makeKeyAndOrderFront() override;
    void closeWindow() override;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void restoreSavedGeometry();
    void keepOnScreen();
    void saveGeometryNow();

    UserDefaults& m_defaults;
    Hooks m_hooks;
    BrowserView* m_view;
    DrawerPanelWidget* m_drawerPanel = nullptr;
    bool m_restoring = true;
};
