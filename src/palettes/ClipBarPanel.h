#pragma once

#include "palettes/ClipBarKeyboardBridge.h"
#include "palettes/ClipBarViewModel.h"
#include "palettes/ClipBarWindow.h"
#include "palettes/OrluneClipBarMode.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class ClipboardStore;
class PreferencesManager;
class Scheduler;

// The clip bar: its window at the top of the main screen, the view it hosts and the
// keyboard bridge through which the shell moves the focus and reads the focused clip.
class ClipBarPanel {
public:
    using MakeWindow = std::function<std::unique_ptr<ClipBarWindow>(ClipBarPanel&)>;

    static constexpr int panelHeight = 210;
    static constexpr int sideMargin = 205;
    static constexpr int minimumWidth = 300;

    ClipBarPanel(ClipboardStore& store, OrluneClipBarMode mode, PreferencesManager& prefs, Scheduler& scheduler,
        MakeWindow const& makeWindow);
    ~ClipBarPanel();
    ClipBarPanel(ClipBarPanel const&) = delete;
    ClipBarPanel& operator=(ClipBarPanel const&) = delete;

    ClipboardStore& store;
    PreferencesManager& prefs;
    OrluneClipBarMode const mode;
    ClipBarKeyboardBridge keyboardBridge;
    // Read at call time, so setting them after creation takes effect.
    std::function<void(std::shared_ptr<ClipboardItem> const&)> onPaste = [](auto const&) {};
    std::function<void()> onFlip = [] {};

    QString barTitle() const;
    ClipBarViewModel& view() { return *m_view; }
    ClipBarWindow* window() const { return m_window.get(); }
    QRect frame() const { return m_frame; }

    // The frame for a work area: 210 high at its top, 205 free at either side, at least 300 wide.
    static QRect frameForVisibleFrame(QRect const& visible);
    void placeAtTopOfScreen();
    void orderFront();
    void orderOut();
    bool isVisible() const;
    // Right after the bar is shown: the leftmost tile of the face shown gets the focus.
    void activateKeyboardFocus();

private:
    void setFrame(QRect const& frame);

    std::unique_ptr<ClipBarViewModel> m_view;
    std::unique_ptr<ClipBarWindow> m_window;
    QRect m_frame;
};
