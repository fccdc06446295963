/*
 * Filters the application's events and turns the relevant ones into calls on one PictureSerial per
 * window. Widget events give shows, hides, requested sizes and motion; events of the QWindow give
 * exposes and the sizes the server reports. Either kind can announce a frame with willDraw(),
 * followed on a later loop turn by drew().
 */
#include "platform/ui/WindowPictures.h"

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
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

// Needs no instance at hand: the change reaches the filter as a DynamicPropertyChange event, and
// widgetEvent() reads the value back from the property.
void WindowPictures::setMoving(QWidget& window, bool moving) { window.setProperty(movingProperty, moving); }

PictureSerial* WindowPictures::serialOf(QWidget& window)
{
    auto found = m_watched.find(&window);
    // An entry whose guard is null belonged to a window now gone; it is passed over here and
    // overwritten below with a fresh serial for the window now at this address.
    if (found != m_watched.end() && found->second.window)
        return found->second.serial.get();
    if (!watchedKind(window))
        return nullptr;
    QPointer<QWidget> guarded(&window);
    auto serial = std::make_unique<PictureSerial>([this, guarded](std::uint32_t value) {
        // A window that has never been shown has no X window to carry the serial yet.
        if (guarded && guarded->internalWinId() && m_publish)
            m_publish(guarded->internalWinId(), value);
    });
    auto& watched = m_watched[&window];
    watched = {guarded, std::move(serial)};
    return watched.serial.get();
}

WindowPictures::Watched* WindowPictures::watchedOf(QWindow& window)
{
    Watched* match = nullptr;
    // Entries of windows that are gone are dropped on the way, so the loop runs to the end even
    // after a match.
    for (auto entry = m_watched.begin(); entry != m_watched.end();) {
        if (!entry->second.window) {
            entry = m_watched.erase(entry);
            continue;
        }
        if (entry->second.window->windowHandle() == &window)
            match = &entry->second;
        ++entry;
    }
    return match;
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
        // The filter sees the event before the widget paints, so willDraw() comes ahead of the
        // frame, and afterFrame() puts drew() off until the painting is done.
        serial->willDraw();
        afterFrame(window);
        break;
    case QEvent::Resize:
        // Qt's own resize comes as the program asks for a size; the server's answer comes
        // to the window (below) and then to the widget, as spontaneous events.
        if (!event.spontaneous() && window.isVisible())
            serial->sizeRequested(static_cast<QResizeEvent&>(event).size());
        break;
    case QEvent::DynamicPropertyChange:
        // When setMoving() answers true, a repaint is asked for, and its frame comes back through
        // this filter.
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
    // Only a spontaneous resize carries the server's size; the sizes the program asks for are
    // taken in widgetEvent().
    if (event.type() != QEvent::Expose && !(event.type() == QEvent::Resize && event.spontaneous()))
        return;
    auto* watched = watchedOf(window);
    // Entries are made from widget events alone, so a QWindow without a watched widget is passed
    // over.
    if (!watched)
        return;
    if (event.type() == QEvent::Expose) {
        // Qt paints what is marked and sends it with what the server asks to see again.
        watched->serial->willDraw();
        afterFrame(*watched->window);
    } else if (watched->serial->sizeReported(static_cast<QResizeEvent&>(event).size())) {
        watched->window->update();
    }
}

void WindowPictures::afterFrame(QWidget& window)
{
    // Qt draws and sends the frame while it handles the event; this comes on a later turn.
    QPointer<QWidget> guarded(&window);
    // Queued on this object, so the call is dropped if the WindowPictures is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, guarded] {
            if (!guarded)
                return;
            // Looked up again rather than captured, since the entry may have been erased or
            // replaced before this turn.
            if (auto found = m_watched.find(guarded.data()); found != m_watched.end() && found->second.window)
                found->second.serial->drew(onScreen(*guarded));
        },
        Qt::QueuedConnection);
}
