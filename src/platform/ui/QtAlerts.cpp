#include "platform/ui/QtAlerts.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

QMessageBox::Icon iconOf(Alerts::Style style)
{
    switch (style) {
    case Alerts::Style::informational:
        return QMessageBox::Information;
    case Alerts::Style::critical:
        return QMessageBox::Critical;
    case Alerts::Style::warning:
        break;
    }
    return QMessageBox::Warning;
}

}

int QtAlerts::runModal(Alert const& alert) { return runModalWithSuppression(alert).button; }

Alerts::Response QtAlerts::runModalWithSuppression(Alert const& alert)
{
    QMessageBox box;
    box.setWindowTitle(m_windowTitle);
    box.setIcon(iconOf(alert.style));
    // Messages carry names and paths from outside; never let them turn into markup.
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    box.setTextFormat(Qt::PlainText);
    if (auto informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // One role for all keeps the order given, left to right, in every platform layout.
    std::vector<QAbstractButton*> buttons;
    for (auto const& title : alert.buttons)
        buttons.push_back(box.addButton(title, QMessageBox::ActionRole));
    if (buttons.empty())
        buttons.push_back(box.addButton(QMessageBox::Ok));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    int const cancel = std::clamp(alert.cancelButton.index, 0, int(buttons.size()) - 1);
    box.setEscapeButton(buttons[std::size_t(cancel)]);
    if (!alert.suppressionButtonTitle.isEmpty())
        box.setCheckBox(new QCheckBox(alert.suppressionButtonTitle, &box));
    // Once shown by the modal loop, come to the front: the alert may come from the tray
    // while another application has the focus.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
    // Ended without a click (its loop was ended from outside): as its cancel button.
    auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return {chosen == buttons.end() ? cancel : int(chosen - buttons.begin()), box.checkBox() && box.checkBox()->isChecked()};
}
