#include "platform/ui/ApplicationHiding.h"

#include <QApplication>

#include <algorithm>
#include <utility>

namespace {

// Whether the hide takes the window away.
bool hides(QWidget const& window)
{
    if (!window.isWindow() || !window.isVisible() || window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return false;
    // A menu or a tooltip closes by itself.
    auto type = window.windowType();
    return type != Qt::Popup && type != Qt::ToolTip;
}

}

void ApplicationHiding::hide()
{
    auto const all = QApplication::topLevelWidgets();
    std::vector<QPointer<QWidget>> windows(all.begin(), all.end());
    // Windows of their own first: a browser's drawer goes with its browser, by itself.
    std::stable_partition(windows.begin(), windows.end(), [](auto const& window) { return !window->parentWidget(); });
    for (auto const& window : windows) {
        if (!window || !hides(*window))
            continue;
        window->hide();
        m_hidden.push_back(window);
    }
}

void ApplicationHiding::unhide()
{
    // A window shown again by the program meanwhile, or gone, is left as it is.
    for (auto const& window : std::exchange(m_hidden, {}))
        if (window && window->isHidden())
            window->show();
}
