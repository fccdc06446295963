#pragma once

#include "browsers/DeferredRelease.h"
#include "browsers/DrawerPanel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;
class QVBoxLayout;

// The drawer's window: a frameless tool window kept above its browser window by the
// window manager. Since it cannot sit below the browser on X11, it emerges from the
// browser's left edge: each frame shows only the part of the sliding rectangle that lies
// left of the browser.
class DrawerPanelWidget final : public QWidget, public DrawerPanel {
public:
    // Builds the content for one clip; the default shows its title and text.
    using ContentFactory = std::function<QWidget*(std::shared_ptr<ClipboardItem> const&)>;

    DrawerPanelWidget(QWidget* browserWindow, Scheduler& scheduler);
    ~DrawerPanelWidget() override;

    void setContentFactory(ContentFactory factory) { m_makeContent = std::move(factory); }
    static QWidget* makeDefaultContent(std::shared_ptr<ClipboardItem> const& clip);

    void setContent(std::shared_ptr<ClipboardItem> const& clip) override;
    std::optional<QRect> parentFrame() const override;
    QRect frame() const override;
    bool isAttached() const override { return m_attached; }
    void attach() override;
    void detach() override;
    void stopAnimation() override;
    void setFrame(QRect const& frame) override;
    void slideIn(QRect const& from, QRect const& to, double seconds) override;
    void slideOut(QRect const& to, double seconds, std::function<void()> completion) override;
    QPoint pointerLocation() const override;
    bool isMenuOrPopoverActive() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void placeVisiblePart(QRect const& rect);
    void animate(QRect const& from, QRect const& to, double seconds, bool fading, std::function<void()> completion);

    QPointer<QWidget> m_browserWindow;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    ContentFactory m_makeContent;
    QRect m_frame;
    bool m_attached = false;
    QPointer<QVariantAnimation> m_animation;
    // A content replaced while its own handler runs (a hover, a follow-up selection or a
    // store notice inside the alert it opened) is only hidden; it goes later.
    DeferredRelease m_replaced;
};
