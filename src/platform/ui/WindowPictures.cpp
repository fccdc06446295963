#include "platform/ui/WindowPictures.h"

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QWindow>

namespace {

constexpr char const* movingProperty = "orlunePictureMoving";

bool watchedKind(QWidget const& widget)
{
    if (!widget.isWindow())
        return false;
    switch (widget.windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

bool onScreen(QWidget const& window)
{
    auto* handle = window.windowHandle();
    return window.isVisible() && handle && handle->isExposed();
}

}

WindowPictures::WindowPictures(Publish publish) : m_publish(std::move(publish))
{
    qApp->installEventFilter(this);
}

WindowPictures::~WindowPictures() = default;

void WindowPictures::setMoving(QWidget& window, bool moving) { window.setProperty(movingProperty, moving); }

PictureSerial* WindowPictures::serialOf(QWidget& window)
{
    auto found = m_serials.find(&window);
    if (found != m_serials.end())
        return found->second.get();
    if (!watchedKind(window))
        return nullptr;
    QPointer<QWidget> guarded(&window);
    auto serial = std::make_unique<PictureSerial>([this, guarded](std::uint32_t value) {
        // A window that has never been shown has no X window to carry the serial yet.
        if (guarded && guarded->internalWinId() && m_publish)
            m_publish(guarded->internalWinId(), value);
    });
    connect(&window, &QObject::destroyed, this, [this, key = &window] { m_serials.erase(key); });
    return m_serials.emplace(&window, std::move(serial)).first->second.get();
}

PictureSerial* WindowPictures::serialOf(QWindow& window, QWidget** widget)
{
    for (auto& [key, serial] : m_serials) {
        auto* candidate = const_cast<QWidget*>(key);
        if (candidate->windowHandle() == &window) {
            *widget = candidate;
            return serial.get();
        }
    }
    return nullptr;
}

bool WindowPictures::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->isWidgetType())
        widgetEvent(*static_cast<QWidget*>(watched), *event);
    else if (watched->isWindowType())
        windowEvent(*static_cast<QWindow*>(watched), *event);
    return QObject::eventFilter(watched, event);
}

void WindowPictures::widgetEvent(QWidget& window, QEvent& event)
{
    switch (event.type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::UpdateRequest:
    case QEvent::Resize:
    case QEvent::DynamicPropertyChange:
        break;
    default:
        return;
    }
    if (!window.isWindow())
        return;
    auto* serial = serialOf(window);
    if (!serial)
        return;
    switch (event.type()) {
    case QEvent::Show:
        serial->shown(window.size());
        break;
    case QEvent::Hide:
        serial->hidden();
        break;
    case QEvent::UpdateRequest:
        // Qt paints and sends every part marked since the last frame, at least the whole
        // window once it was asked to redraw it all.
        serial->willDraw(true);
        afterFrame(window);
        break;
    case QEvent::Resize:
        // Qt's own resize comes as the program asks for a size; the server's answer comes
        // to the window (below) and then to the widget, as spontaneous events.
        if (!event.spontaneous() && window.isVisible())
            serial->sizeRequested(static_cast<QResizeEvent&>(event).size());
        break;
    case QEvent::DynamicPropertyChange:
        if (static_cast<QDynamicPropertyChangeEvent&>(event).propertyName() == movingProperty
            && serial->setMoving(window.property(movingProperty).toBool()))
            window.update();
        break;
    default:
        break;
    }
}

void WindowPictures::windowEvent(QWindow& window, QEvent& event)
{
    if (event.type() != QEvent::Expose && !(event.type() == QEvent::Resize && event.spontaneous()))
        return;
    QWidget* widget = nullptr;
    auto* serial = serialOf(window, &widget);
    if (!serial)
        return;
    if (event.type() == QEvent::Expose) {
        // Qt sends what the server asks for straight from the last frame it drew.
        serial->willDraw(false);
        afterFrame(*widget);
    } else if (serial->sizeReported(static_cast<QResizeEvent&>(event).size())) {
        widget->update();
    }
}

void WindowPictures::afterFrame(QWidget& window)
{
    // Qt draws and sends the frame while it handles the event; this comes on a later turn.
    QPointer<QWidget> guarded(&window);
    QMetaObject::invokeMethod(
        this,
        [this, guarded] {
            if (!guarded)
                return;
            if (auto found = m_serials.find(guarded.data()); found != m_serials.end())
                found->second->drew(onScreen(*guarded));
        },
        Qt::QueuedConnection);
}
