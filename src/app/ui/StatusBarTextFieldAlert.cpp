/*
 * Maps an alert onto Qt's stock text input dialog, runs it modally and turns acceptance or
 * cancelling into a filled or an empty optional.
 */
#include "app/ui/StatusBarTextFieldAlert.h"

#include <QInputDialog>
#include <QLineEdit>

std::optional<QString> runTextFieldAlert(Alerts::Alert const& alert, QString const& fieldText)
{
    QInputDialog dialog;
    dialog.setWindowTitle(alert.messageText);
    dialog.setLabelText(alert.informativeText.isEmpty() ? alert.messageText : alert.messageText + QStringLiteral("\n\n") + alert.informativeText);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(fieldText);
    if (!alert.buttons.isEmpty())
        dialog.setOkButtonText(alert.buttons.value(0));
    if (alert.buttons.size() > 1)
        dialog.setCancelButtonText(alert.buttons.value(1));
    if (auto* field = dialog.findChild<QLineEdit*>())
        field->setMinimumSize(200, 24);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An accepted dialog with an empty field returns an empty string, which differs from the
    // nullopt of a cancelled one.
    return dialog.textValue();
}
