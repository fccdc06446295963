#pragma once

#include "app/NoTrayNotice.h"

#include <QWidget>

// The small window that says what Orlune does while the desktop has no tray for it.
class NoTrayWindow final : public QWidget {
public:
    explicit NoTrayWindow(NoTrayNotice::Content const& content);

    void showInFront();
};
