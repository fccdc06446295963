#include "browsers/ui/BrowserWindowWidget.h"

#include "browsers/ui/BrowserView.h"
#include "browsers/ui/DrawerPanelWidget.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

BrowserWindowWidget::BrowserWindowWidget(ClipboardStore& store, BrowserMode mode, BrowserController::Platform platform,
    PreferencesManager& prefs, UserDefaults& defaults, Hooks hooks)
    : QWidget(nullptr, Qt::Window)
    , BrowserWindow(store, mode)
    , m_defaults(defaults)
    , m_hooks(std::move(hooks))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(StringCatalog::shared().text(browserTitleKey(mode)));
    setObjectName(browserFrameAutosaveName(mode));
    setMinimumSize(BrowserWindow::minimumWidth, BrowserWindow::minimumHeight);
    auto controller = std::make_unique<BrowserController>(mode, platform, store, prefs, [this, &scheduler = platform.scheduler]() -> std::unique_ptr<DrawerPanel> {
        auto panel = std::make_unique<DrawerPanelWidget>(this, scheduler);
        if (auto make = m_hooks.makeDrawerContent)
            panel->setContentFactory([this, make](std::shared_ptr<ClipboardItem> const& clip) { return make(clip, m_view->controller().drawer()); });
        m_drawerPanel = panel.get();
        return panel;
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new BrowserView(std::move(controller), prefs, this);
    layout->addWidget(m_view);
    resize(defaultWidth, defaultHeight);
    restoreSavedGeometry();
    m_restoring = false;
}

BrowserWindowWidget::~BrowserWindowWidget()
{
    // The drawer panel is a child window owned by the controller: it goes before the
    // widgets it hangs on.
    delete m_view;
}

BrowserController& BrowserWindowWidget::controller() const { return m_view->controller(); }

QString BrowserWindowWidget::geometryKey(BrowserMode mode)
{
    return QStringLiteral("NSWindow Frame ") + browserFrameAutosaveName(mode);
}

void BrowserWindowWidget::restoreSavedGeometry()
{
    if (auto* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    if (auto saved = m_defaults.dataForKey(geometryKey(mode)))
        restoreGeometry(*saved);
    keepOnScreen();
}

void BrowserWindowWidget::keepOnScreen()
{
    // A geometry saved on a screen that is gone comes back onto the main screen.
    QRect frame = geometry();
    for (auto* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame.adjusted(0, 0, 0, -frame.height() + 20)))
            return;
    auto* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    QRect area = primary->availableGeometry();
    resize(std::min(width(), area.width()), std::min(height(), area.height()));
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void BrowserWindowWidget::saveGeometryNow()
{
    if (!m_restoring)
        m_defaults.setObject(saveGeometry(), geometryKey(mode));
}

void BrowserWindowWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (QWidget::isVisible())
        saveGeometryNow();
}

void BrowserWindowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (QWidget::isVisible())
        saveGeometryNow();
}

void BrowserWindowWidget::closeEvent(QCloseEvent* event)
{
    // The close button only hides: the window and its state come back on the next show.
    saveGeometryNow();
    event->accept();
}

void BrowserWindowWidget::deminiaturize()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void BrowserWindowWidget::showWindow()
{
    show();
}

void BrowserWindowWidget::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
    if (!m_hooks.requestActivation)
        return;
    // Window managers may refuse a raise that does not come from the user; then the
    // desktop's activation request, sent as a pager would, brings the window forward. Not
    // one the user has minimized since: the request would restore it.
    QPointer<BrowserWindowWidget> self(this);
    QTimer::singleShot(activationCheckDelayMs, this, [self] {
        if (self && self->isVisible() && !self->isActiveWindow())
            self->m_hooks.requestActivation(self->winId());
    });
}

void BrowserWindowWidget::closeWindow()
{
    saveGeometryNow();
    hide();
}
