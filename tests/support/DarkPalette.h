/*
 * Builds a fixed set of light-on-dark colours for widgets and returns it by value, so a caller can
 * change its copy freely.
 */
#pragma once

#include <QColor>
#include <QPalette>

// A dark desktop palette, for the screenshots and contrast checks of the widget tests.
inline QPalette darkPalette()
{
    // The two-argument setColor writes the active, inactive and disabled groups alike, so disabled
    // text gets the same colour as enabled text. Roles not set below keep what a
    // default-constructed QPalette gives them.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa4));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::Mid, QColor(0x5a, 0x5a, 0x5e));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}
