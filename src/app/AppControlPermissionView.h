#pragma once

#include <QString>

// The window of the permission guidance as its controller sees it. The window tells the
// controller (windowWillClose) whenever it closes, whoever closed it.
class AppControlPermissionView {
public:
    virtual ~AppControlPermissionView() = default;

    virtual void setApprovalStatus(QString const& text) = 0;
    // Brings this program forward and shows the window centred, focused and in front.
    virtual void showInFront() = 0;
    virtual void close() = 0;
};
