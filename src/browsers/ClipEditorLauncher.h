#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ClipboardItem;

// Opens a clip's text in the desktop's text editor through a file of its own: the text
// goes into a new "clip-<seconds>.txt" (0600) in a private folder (0700), and the desktop
// opens that file. The clipboard is never touched. The files go when the launcher does.
class ClipEditorLauncher {
public:
    // `openFile` asks the desktop to open a local file; false when it could not.
    ClipEditorLauncher(QString folder, std::function<bool(QString const&)> openFile);
    ~ClipEditorLauncher();
    ClipEditorLauncher(ClipEditorLauncher const&) = delete;
    ClipEditorLauncher& operator=(ClipEditorLauncher const&) = delete;

    // The private folder under the user's runtime folder; empty without one (nothing is written then).
    static QString standardFolder(QString const& runtimeFolder);
    // The clip's plain text, else its title.
    static QString editorText(ClipboardItem const& clip);

    enum class Opening { notWritten, notOpened, opened };
    // Writes the text, then asks the desktop to open the file.
    Opening open(ClipboardItem const& clip);
    // The file written for the text; nothing when it could not be written.
    std::optional<QString> writeFile(QString const& text);
    QStringList const& writtenFiles() const { return m_files; }

private:
    bool ensureFolder();

    QString m_folder;
    std::function<bool(QString const&)> m_openFile;
    QStringList m_files;
};
