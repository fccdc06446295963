#pragma once

// Whether a compositing manager runs on the display (it owns _NET_WM_CM_S<screen>): only
// then do translucent windows show what lies behind them.
namespace X11Compositor {

bool isRunning();

}
