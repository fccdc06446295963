#pragma once

#include "palettes/AnimatedClipBrowserPanel.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QMenu;
class StripQuickLookOverlay;

// The strip's X11 window: a focusable frameless tool window that draws the filter bar and
// the cards of the view-model and hands it the keys, the pointer and the drags. Its frame
// timer runs only while something moves.
class AnimatedClipBrowserPanelWindow final : public QWidget, public AnimatedClipBrowserPanel::Window {
    Q_OBJECT
public:
    // `requestActivation` asks the desktop to activate the window when the window manager
    // kept the focus elsewhere.
    AnimatedClipBrowserPanelWindow(AnimatedClipBrowserPanel& panel, std::function<bool()> compositorRunning,
        std::function<void(WId)> requestActivation = {});
    ~AnimatedClipBrowserPanelWindow() override;

    std::optional<QRect> mainScreenVisibleFrame() const override;
    void setFrame(QRect const& frame) override;
    void orderFront() override;
    void fadeOut(double seconds, std::function<void()> done) override;
    void orderOut() override;
    bool isVisible() const override { return QWidget::isVisible(); }
    void viewChanged() override;

    // Where things are, for the tests: the strip area and a card's picture in window points.
    QRectF stripRect() const;
    QRectF cardImageRect(int index);
    QRectF filterClearButtonRect() const;
    // The card's context menu; each item carries its action as data.
    std::unique_ptr<QMenu> makeCardMenu(ClipboardItem const& clip);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    AnimatedClipBrowserView& model() { return m_panel.view(); }
    QRectF contentRect() const;
    QRectF filterBarRect() const;
    void paintBackground(QPainter& painter);
    void paintFilterBar(QPainter& painter);
    void paintCards(QPainter& painter);
    void paintCard(QPainter& painter, int index, AnimatedClipBrowserView::CardLook const& look);
    QImage const& shadowImage(bool strong);
    void applyRoundedMask();
    void trackPointer(QPointF position);
    void startDrag(int index);
    std::optional<int> cardAt(QPointF position);
    void frame();
    void startFrames();
    // Tells the window's watchers whether the frames or the fade run.
    void showMotion();

    AnimatedClipBrowserPanel& m_panel;
    std::function<bool()> m_compositorRunning;
    std::function<void(WId)> m_requestActivation;
    bool m_compositing = false;
    QTimer m_frames;
    StripQuickLookOverlay* m_quickLook = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    std::map<bool, QImage> m_shadows;
    double m_shadowSide = 0;
    std::optional<QPoint> m_pressPosition;
    std::optional<int> m_pressedCard;
    std::optional<int> m_dropCard;
};
