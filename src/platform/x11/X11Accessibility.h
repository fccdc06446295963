#pragma once

#include "platform/Accessibility.h"

#include <QString>

#include <memory>

class X11InputConnection;

// Synthetic input needs no grant on X11, only the XTest and XInput2 extensions.
class X11Accessibility final : public Accessibility {
public:
    explicit X11Accessibility(std::shared_ptr<X11InputConnection> connection);

    bool isProcessTrusted() override { return m_trusted; }
    // Why input cannot be sent; empty when it can.
    QString const& missing() const { return m_missing; }

private:
    bool m_trusted = false;
    QString m_missing;
};
