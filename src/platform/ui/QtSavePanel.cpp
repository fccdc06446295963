#include "platform/ui/QtSavePanel.h"

#include <QFileDialog>
#include <QStandardPaths>

std::optional<QString> QtSavePanel::run(Request const& request)
{
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (!request.mimeType.isEmpty())
        dialog.setMimeTypeFilters({request.mimeType});
    dialog.selectFile(request.suggestedFilename);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Modal from its first show: a dialog made modal only once it shows is never taken for
    // one, and neither blocks the other windows nor keeps a paste from stepping aside.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
