#pragma once

#include <QColor>

// How bright a colour looks, 0 (black) to 1 (white), from its sRGB components; 0.5 for
// a colour that has none. Text on a colour above 0.58 is drawn black, else white.
double perceivedLuminance(QColor const& color);

// Sent when the light or dark appearance changes. On Linux the desktop tells Qt, which
// raises QStyleHints::colorSchemeChanged and a QEvent::ThemeChange; whoever listens posts
// this name.
inline constexpr char effectiveAppearanceChangedNotification[] = "NSApplicationDidChangeEffectiveAppearanceNotification";
