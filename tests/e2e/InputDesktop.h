#pragma once

#include "support/XServerFixture.h"

#include <QProcess>
#include <QString>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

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
