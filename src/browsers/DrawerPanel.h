#pragma once

#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class ClipboardItem;

// The drawer's window and the desktop around it, as the drawer controller drives them.
// Rectangles are in screen coordinates.
class DrawerPanel {
public:
    virtual ~DrawerPanel() = default;

    // Replaces the content by a new one for the clip (none: the empty content).
    virtual void setContent(std::shared_ptr<ClipboardItem> const& clip) = 0;
    // Null when the browser window is gone.
    virtual std::optional<QRect> parentFrame() const = 0;
    virtual QRect frame() const = 0;
    virtual bool isAttached() const = 0;
    // Joins the browser window, so that it moves, hides and stacks with it.
    virtual void attach() = 0;
    // Leaves the browser window, hides, and takes back its full opacity.
    virtual void detach() = 0;
    // Stops a running slide without its completion.
    virtual void stopAnimation() = 0;
    virtual void setFrame(QRect const& frame) = 0;
    // Shows at `from`, then moves to `to` over the duration, easing out.
    virtual void slideIn(QRect const& from, QRect const& to, double seconds) = 0;
    // Fades out while moving to `to`, easing in; `completion` runs when it ends.
    virtual void slideOut(QRect const& to, double seconds, std::function<void()> completion) = 0;
    virtual QPoint pointerLocation() const = 0;
    // A menu, popup or modal sheet of this program is open (the drawer stays then).
    virtual bool isMenuOrPopoverActive() const = 0;
};
