#pragma once

#include <QRect>

#include <optional>

// The clip bar's window as the panel logic drives it: a borderless bar above every
// window that never takes the keyboard focus.
class ClipBarWindow {
public:
    virtual ~ClipBarWindow() = default;

    // The main screen's work area in screen coordinates (top-left origin); none without a screen.
    virtual std::optional<QRect> mainScreenVisibleFrame() const = 0;
    virtual void setFrame(QRect const& frame) = 0;
    // Shown and raised above every window, without taking the focus.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
};
