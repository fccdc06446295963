#pragma once

#include "palettes/ClipBarWindow.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class ClipBarPanel;
class ClipBarView;

// The clip bar's X11 window: override-redirect above every window, never focused,
// rounded; translucent with a shadow only while a compositor runs. Ticks at 60 Hz only
// while it is shown.
class ClipBarPanelWindow final : public QWidget, public ClipBarWindow {
    Q_OBJECT
public:
    ClipBarPanelWindow(ClipBarPanel& panel, std::function<bool()> compositorRunning);
    ~ClipBarPanelWindow() override;

    std::optional<QRect> mainScreenVisibleFrame() const override;
    void setFrame(QRect const& frame) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return QWidget::isVisible(); }

    ClipBarView& view() { return *m_view; }
    bool compositing() const { return m_compositing; }
    // One display frame (the 60 Hz tick while shown): a paint is asked for only when the bar
    // changed or a tile still waits for its smooth scale, and the bar is moving until then.
    void tick();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void applyRoundedMask();
    // Whether this frame would draw anything else than the last one did.
    bool changedSinceLastFrame();

    ClipBarPanel& m_panel;
    std::function<bool()> m_compositorRunning;
    ClipBarView* m_view = nullptr;
    QTimer m_tick;
    bool m_compositing = false;
    QByteArray m_lastFrame;
};
