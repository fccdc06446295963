#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

// The application's hide and unhide, done on the program's own windows (the list it is
// given), so that the focus passes to the next application. Whatever is not on the list
// stays: the tray icon, the trigger icons and the clip bar, a way back on a desktop without
// a Dock. While a modal alert, sheet or panel is up nothing is taken: hiding it would end it
// unanswered. The unhide shows again, in one step, what the hide took away and the program
// has not closed or hidden itself since. Each window is hidden as a widget: a window hidden
// under its widget would ignore every later show.
class ApplicationHiding final : public QObject {
public:
    // The program's own top-level windows, shown or not.
    using OwnWindows = std::function<std::vector<QWidget*>()>;

    explicit ApplicationHiding(OwnWindows ownWindows);
    ~ApplicationHiding() override;

    // False while a modal window is up: the hide would take nothing.
    bool canHide() const;
    // False, with nothing hidden, while a modal window is up.
    bool hide();
    void unhide();
    // Whether there are windows the next unhide brings back.
    bool isHidden() const { return !m_hidden.empty(); }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    OwnWindows m_ownWindows;
    std::vector<QPointer<QWidget>> m_hidden;
};
