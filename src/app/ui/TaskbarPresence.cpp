/*
 * Applies one listing rule to top-level widgets from two sides: an application-wide event filter
 * catches windows as they are shown, and a changed setting is pushed to those already visible.
 * Both go through apply, which reads the current setting and skips windows the rule has no answer
 * for.
 */
#include "app/ui/TaskbarPresence.h"

#include <QApplication>
#include <QEvent>

TaskbarPresence::TaskbarPresence(ListInTaskbar listInTaskbar)
    : m_listInTaskbar(std::move(listInTaskbar))
{
    qApp->installEventFilter(this);
}

TaskbarPresence::~TaskbarPresence() = default;

std::optional<bool> TaskbarPresence::listed(QWidget const& window, bool windowsListed)
{
    if (!window.isWindow() || window.windowFlags().testFlag(Qt::X11BypassWindowManagerHint))
        return std::nullopt;
    switch (window.windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return std::nullopt;
    case Qt::Tool:
        return false;
    default:
        return windowsListed;
    }
}

void TaskbarPresence::setWindowsListed(bool listed)
{
    if (listed == m_listed)
        return;
    m_listed = listed;
    // Hidden windows need no call here: the event filter handles them when they are next shown.
    for (auto* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            apply(*window);
}

void TaskbarPresence::apply(QWidget& window)
{
    auto wanted = listed(window, m_listed);
    // winId() creates the native window when the widget has none yet.
    if (wanted && m_listInTaskbar)
        m_listInTaskbar(window.winId(), *wanted);
}

bool TaskbarPresence::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends the show event before it maps the window: the hint is there when the window
    // manager takes the window on.
    if (event->type() == QEvent::Show && watched->isWidgetType() && !event->spontaneous()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow())
            apply(*widget);
    }
    return QObject::eventFilter(watched, event);
}
