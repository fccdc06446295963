#pragma once

#include "support/XServerFixture.h"

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QVariant>

#include <QStringList>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A desktop for the keyboard and window tests: a private X server with openbox, and GTK
// text fields (`zenity --entry`) that receive pastes and print what they hold when closed.
struct InputDesktop {
    struct Receiver {
        QProcess* process = nullptr;
        xcb_window_t window = XCB_NONE;
        QString title;
    };

    std::unique_ptr<XServerFixture> x;

    // Nothing (and the test skips) when the tools are missing.
    static std::unique_ptr<InputDesktop> start(XServerFixture::Options options = {});

    XServerFixture::Result xdotool(QStringList const& arguments);
    std::optional<xcb_window_t> activeWindow();
    // Started, mapped and in front.
    std::optional<Receiver> startReceiver(QString const& title);
    bool bringToFront(Receiver const& receiver);
    // Until the field in front holds exactly `text`. It is read by selecting it (the PRIMARY
    // selection, which Orlune does not record), so only once no paste is on its way to it
    // (one arriving would replace the selection), and with no modifier held.
    ::testing::AssertionResult waitForText(Receiver const& receiver, QString const& text,
        XServerFixture::Duration timeout = std::chrono::seconds(10));
    // Whether another client holds a passive grab on the key (an X keysym name) with exactly
    // these modifiers, found by trying the grab and letting go at once.
    bool keyTaken(char const* keysym, std::uint16_t modifiers = XCB_MOD_MASK_CONTROL);
    // Closes the field with Return and answers what it printed (without the newline).
    std::optional<QString> finish(Receiver const& receiver);
    // Writes Orlune's settings (user-defaults keys) into the test's configuration folder.
    static bool writeSettings(std::vector<std::pair<QString, QVariant>> const& values);
    // What the screen shows now in the rectangle (the whole screen when empty); null on failure.
    QImage grabRect(QRect const& rect = {});
    // Until the rectangle shows a picture that `wanted` accepts, read while every window of
    // Orlune's in it was at rest (see PictureAtRest); that picture, nothing at the deadline.
    std::optional<QImage> stillPicture(QRect const& rect, std::function<bool(QImage const&)> const& wanted = {},
        XServerFixture::Duration timeout = std::chrono::seconds(5));
    // A tray host (trayer) at the top right, running; null when it is missing or did not come up.
    QProcess* startTray();
    // xcompmgr, running and owning the compositing selection; false when it is missing or did not come up.
    bool startCompositor();
    // Clicks the first icon of the tray, then moves the pointer away before the icon's
    // tooltip shows; false while the tray shows no icon.
    bool clickTrayIcon();
    // The mapped windows whose class (or class name, or title) matches the pattern.
    QStringList visibleWindows(QString const& option, QString const& pattern);
    // The one mapped window that matches, once there is exactly one; none within ten seconds.
    std::optional<QString> untilOneVisibleWindow(QString const& option, QString const& pattern);
    // Does something (again, until a window shows); answers the window of Orlune's that opened.
    QString untilNewOrluneWindow(std::function<void()> const& action);
    // Position and size of a window on the screen; empty when it is gone.
    QRect windowGeometry(QString const& window);
    // Saves the screen, or the part of it given, as build/screenshots/<name>.png.
    bool screenshot(QString const& name, QRect area = {});

private:
    // The connection `keyTaken` tries its grabs on, kept open so that a probe is quick.
    std::shared_ptr<void> m_probe;
};

// A plain top-level window of this process, standing for Orlune's own windows.
class OwnWindow {
public:
    static std::unique_ptr<OwnWindow> create(QByteArray const& display, bool withIdentity = true);
    ~OwnWindow();
    xcb_window_t window() const { return m_window; }

private:
    OwnWindow() = default;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
};
