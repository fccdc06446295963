#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

// The application's hide and unhide, done on its widgets. The hide takes away every window
// that can hold the focus, so that the focus passes to the next application; windows that
// never take it (the trigger icons, the clip bar) stay on the screen, since on a desktop
// without a Dock they are a way back. The unhide shows again, in one step, what the hide
// took away. Each window is hidden as a widget: a window hidden under its widget would
// ignore every later show.
class ApplicationHiding {
public:
    void hide();
    void unhide();
    bool isHidden() const { return !m_hidden.empty(); }

private:
    // Parents first: a window shown again before its dialogs, as it was before them.
    std::vector<QPointer<QWidget>> m_hidden;
};
