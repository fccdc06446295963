#include "platform/ui/ApplicationHiding.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>
#include <utility>
#include <vector>

ApplicationHiding::ApplicationHiding(OwnWindows ownWindows)
    : m_ownWindows(std::move(ownWindows))
{
}

ApplicationHiding::~ApplicationHiding()
{
    for (auto const& window : m_hidden)
        if (window)
            window->removeEventFilter(this);
}

bool ApplicationHiding::canHide() const
{
    // A modal window blocks the others, and hiding it would end it without an answer.
    return !QGuiApplication::modalWindow();
}

bool ApplicationHiding::hide()
{
    if (!canHide())
        return false;
    // A browser's drawer is not on the list: it is a tool window of its own, which the
    // window system keeps up when its browser goes, and the browser's view closes it as it
    // hides.
    for (auto* window : m_ownWindows()) {
        if (!window->isVisible())
            continue;
        window->hide();
        // Hiding a hidden widget again says nothing unless this is cleared; so the program's
        // own hide or close of the window, while it stays hidden, still reaches the filter.
        window->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
        window->installEventFilter(this);
        // Shown again by the program since an earlier hide, it may be on the list already.
        if (std::ranges::find(m_hidden, window, &QPointer<QWidget>::data) == m_hidden.end())
            m_hidden.emplace_back(window);
    }
    return true;
}

void ApplicationHiding::unhide()
{
    // A window shown again by the program meanwhile, or gone, is left as it is.
    for (auto const& window : std::exchange(m_hidden, {})) {
        if (!window)
            continue;
        window->removeEventFilter(this);
        if (window->isHidden())
            window->show();
    }
}

bool ApplicationHiding::eventFilter(QObject* watched, QEvent* event)
{
    // Hidden or closed by the program while stepped aside: it stays so.
    if (event->type() == QEvent::HideToParent) {
        watched->removeEventFilter(this);
        std::erase_if(m_hidden, [watched](auto const& window) { return window.data() == watched; });
    }
    return QObject::eventFilter(watched, event);
}
