#pragma once

#include "app/AboutContent.h"

#include <QWidget>

// The About window: the application's icon, name and version, and a Close button.
class AboutWindow final : public QWidget {
public:
    explicit AboutWindow(AboutContent content);

    // Shown (again) in front of the other windows, with the keyboard focus.
    void showInFront();

    static constexpr int iconSide = 96;
    // The icon drawn at this side in logical pixels, sharp on this screen's pixel ratio.
    static QPixmap iconPixmap(QString const& resource, int side, qreal devicePixelRatio);
};
