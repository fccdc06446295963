#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class PreferencesManager;
class Screens;
class UserDefaults;

// One floating trigger icon: where it stands, whether the current press is a drag or a
// click, and what a click does. Its window draws it and hands it the mouse.
class TriggerIconPanel {
public:
    enum class IconType { history, archive };

    static constexpr double baseSide = 30;

    // The window that shows the panel on the desktop, in the logic's coordinates.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void setFrame(QRectF const& frame) = 0;
        virtual void orderFront() = 0;
        virtual void orderOut() = 0;
    };

    struct Context {
        PreferencesManager& prefs;
        Screens const& screens;
        // Opens or closes the icon's browser; empty while there is no application to ask.
        std::function<std::function<void(IconType)>()> toggleBrowser;
    };

    TriggerIconPanel(IconType type, Context context);
    ~TriggerIconPanel();
    TriggerIconPanel(TriggerIconPanel const&) = delete;
    TriggerIconPanel& operator=(TriggerIconPanel const&) = delete;

    static QString letter(IconType type);
    static QString positionKey(IconType type);
    // The stored origin when it is two finite numbers, else the place by the main screen's
    // top right corner (500, 500 without a screen). Never clamped: a stored place stands.
    static QPointF savedOrigin(IconType type, UserDefaults const& defaults, Screens const& screens);
    // The scaling an icon is drawn and sized with: 1 for none, zero, negative or not a
    // number; otherwise kept within what fits on a screen.
    static double usableScaling(double triggerScaling);
    static double side(double triggerScaling) { return baseSide * usableScaling(triggerScaling); }

    IconType const iconType;
    bool isDragging = false;

    QRectF frame() const { return m_frame; }
    bool isVisible() const { return m_visible; }
    void setWindow(std::unique_ptr<Window> window);
    Window* window() const { return m_window.get(); }

    void orderFront();
    void orderOut();

    void mouseDown();
    // `pointer`: where the drag event found the pointer, not where it is by the time the
    // event is handled; the window system drops a later event at the same place as this one,
    // which would leave the icon where the pointer had gone meanwhile.
    void mouseDragged(QPointF const& pointer);
    void mouseUp();
    void savePosition();
    void performClickAction();

    // After a click the pointer still rests on the icon; hovering opens nothing until it
    // has left, or it would reopen the browser the click just closed.
    bool hoverWaitsForPointerToLeave() const { return m_hoverWaitsForExit; }
    void pointerLeft() { m_hoverWaitsForExit = false; }

private:
    void dragToMouse(QPointF const& pointer);
    void setFrame(QRectF const& frame);

    Context m_context;
    QRectF m_frame;
    bool m_visible = false;
    bool m_hoverWaitsForExit = false;
    std::unique_ptr<Window> m_window;
};
