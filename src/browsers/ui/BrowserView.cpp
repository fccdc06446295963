#include "browsers/ui/BrowserView.h"

#include "browsers/BrowserClipListModel.h"
#include "browsers/BrowserController.h"

#include "browsers/ui/HistoryClipList.h"
#include "platform/KeyEvents.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

BrowserView::BrowserView(std::unique_ptr<BrowserController> controller, PreferencesManager& prefs, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_layout(new QVBoxLayout(this))
{
    auto& c = *m_controller;
    m_model = std::make_unique<BrowserClipListModel>(c.store(), c.scheduler(), [&c]() -> BrowserController::Clips const& { return c.clips(); });
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    m_layout->addWidget(divider);
    m_list = new HistoryClipList(c, *m_model, prefs, this);
    m_layout->addWidget(m_list, 1);
    setMinimumSize(245, 340);
}

BrowserView::~BrowserView()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    qApp->removeEventFilter(this);
    // The toolbar (in the search window it watches this view and the list) and the list draw
    // the controller and the model: they go, in that order, while this view is whole.
    delete m_toolbar;
    delete m_list;
    m_controller->disappear();
}

void BrowserView::setToolbar(QWidget* toolbar)
{
    if (m_toolbar)
        m_toolbar->deleteLater();
    m_toolbar = toolbar;
    if (toolbar)
        m_layout->addWidget(toolbar);
}

void BrowserView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_watchedWindow) {
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // The window is reported one turn later, once the view sits in it.
    QPointer<BrowserView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->window()->isVisible())
            self->m_controller->windowResolved();
    });
    qApp->installEventFilter(this);
    m_controller->appear();
}

void BrowserView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    qApp->removeEventFilter(this);
    m_controller->drawer().parentHidden();
    m_controller->disappear();
}

bool BrowserView::arrowKeyDown(QKeyEvent const& event)
{
    std::uint16_t code = event.key() == Qt::Key_Up ? VirtualKey::upArrow : event.key() == Qt::Key_Down ? VirtualKey::downArrow : 0;
    return code && m_controller->keyDown(code, m_watchedWindow->isActiveWindow());
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && watched->isWidgetType())
            m_controller->mouseDown();
        break;
    case QEvent::KeyPress:
        // The arrows belong to the whole window while it is key, whichever of its controls
        // has the focus; the key reaches the filter first at the focused control.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_watchedWindow
            && arrowKeyDown(*static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == m_watchedWindow)
            m_controller->drawer().followParentResize();
        break;
    case QEvent::WindowStateChange:
        if (watched == m_watchedWindow && m_watchedWindow->isMinimized())
            m_controller->drawer().parentHidden();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
