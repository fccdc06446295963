#pragma once

#include "platform/PictureSerial.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QWindow;

// Keeps a picture serial for each of the application's windows (menus and tooltips aside)
// and hands it to the desktop whenever it changes, so that a client watching the screen
// can tell a picture that has come to rest from one still on its way. It follows the
// frames Qt sends, the windows' shows and sizes, and the motion each animated surface
// reports. The serial changes after Qt has sent a frame, on Qt's own connection, so the
// frame reaches the server first.
class WindowPictures final : public QObject {
public:
    using Publish = std::function<void(WId, std::uint32_t serial)>;

    explicit WindowPictures(Publish publish);
    ~WindowPictures() override;

    // Something in the window (a top-level widget) starts or stops moving: an animated
    // surface says so as its frame timer starts and stops.
    static void setMoving(QWidget& window, bool moving);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A window is known by its address only while it lives: the guard turns null as it
    // goes, and its place may be taken by a new window at the same address.
    struct Watched {
        QPointer<QWidget> window;
        std::unique_ptr<PictureSerial> serial;
    };

    PictureSerial* serialOf(QWidget& window);
    Watched* watchedOf(QWindow& window);
    void widgetEvent(QWidget& window, QEvent& event);
    void windowEvent(QWindow& window, QEvent& event);
    // After Qt has sent the frame it is about to draw.
    void afterFrame(QWidget& window);

    Publish m_publish;
    std::map<QWidget const*, Watched> m_watched;
};
