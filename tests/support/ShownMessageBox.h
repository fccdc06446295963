#pragma once

#include <QApplication>
#include <QMessageBox>

// The message box on screen now; null when none shows.
inline QMessageBox* shownBox()
{
    for (auto widget : QApplication::topLevelWidgets()) {
        if (auto box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}
