#include "preferences/ui/PreferencesPresenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

PreferencesPresenter::PreferencesPresenter(std::function<PreferencesWindow::Services()> services,
    std::function<void()> shortcut)
    : m_services(std::move(services))
    , m_shortcut(std::move(shortcut))
{
    qApp->installEventFilter(this);
}

PreferencesPresenter::~PreferencesPresenter() = default;

void PreferencesPresenter::present()
{
    if (!m_window) {
        m_window = std::make_unique<PreferencesWindow>(m_services());
        auto* screen = QGuiApplication::primaryScreen();
        if (screen)
            m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    }
    // A minimized window comes back too, in front.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool PreferencesPresenter::eventFilter(QObject* watched, QEvent* event)
{
    // Only what reaches one of our own windows: the key arrives there once, as a
    // ShortcutOverride that we accept so no field takes the comma.
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Comma || key->modifiers() != Qt::ControlModifier || key->isAutoRepeat())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != QApplication::focusWidget() && widget != QApplication::activeWindow())
        return false;
    event->accept();
    if (m_shortcut)
        m_shortcut();
    return true;
}
