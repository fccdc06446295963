#pragma once

class QWidget;

// With a compositor a window's rounded corners are transparent pixels; without one the
// window itself must have the rounded outline.
void applyRoundedWindowMask(QWidget& window, bool compositing, double radius);
