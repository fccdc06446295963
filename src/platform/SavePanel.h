#pragma once

#include <QString>

#include <optional>

// The modal dialog in which the user names a file to save.
class SavePanel {
public:
    struct Request {
        QString suggestedFilename;
        // The MIME type of the file, offered as its only type.
        QString mimeType;
    };

    virtual ~SavePanel() = default;

    // The chosen path; nothing when the user cancelled.
    virtual std::optional<QString> run(Request const& request) = 0;
};
