#pragma once

#include "palettes/TriggerIconLook.h"
#include "palettes/TriggerIconPanel.h"
#include "platform/Published.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

class PreferencesManager;

// A trigger icon's window: a small managed tool window above every other, on every
// desktop, never focused, shaped to the icon. It draws the icon's look and hands the
// mouse to its panel.
class TriggerIconView final : public QWidget, public TriggerIconPanel::Window {
public:
    struct Desktop {
        // Puts a shown window on every desktop, out of the taskbar and the pager.
        std::function<void(WId)> keepOnEveryDesktop;
        // Without a compositor a translucent fill would show black: it is drawn opaque.
        bool compositing = false;
        // Asks the window manager to move a shown window's top left corner there (desktop
        // pixels), even where Qt believes it stands already; absent, Qt moves it.
        std::function<void(WId, QPoint)> moveWindow = {};
    };

    TriggerIconView(TriggerIconPanel& panel, PreferencesManager& prefs, Desktop desktop);
    ~TriggerIconView() override;

    void setFrame(QRectF const& frame) override;
    void orderFront() override;
    void orderOut() override;

    TriggerIconLook& look() { return m_look; }
    // The icon as drawn at the given hover scale, at the window's size.
    QImage render(double scale) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    static QRectF mainScreenGeometry();
    void setHovering(bool hovering);
    void animate();
    void settingsChanged();
    void updateMask();
    QColor edgeColor() const;
    void paintIcon(QPainter& painter, double scale) const;
    void paintClipboard(QPainter& painter, QRectF const& box) const;
    void paintCircle(QPainter& painter, QRectF const& box) const;
    void paintLetter(QPainter& painter, QRectF const& box, double rotation) const;

    TriggerIconPanel& m_panel;
    TriggerIconLook m_look;
    Desktop m_desktop;
    QTimer m_animation;
    Cancellable m_settings;
    bool m_pressed = false;
};
