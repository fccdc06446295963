#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes the bytes into a new file "<stem>.txt" (then "<stem>-2.txt" … when taken) of the
// folder, readable by this user only; never follows a link nor replaces a file. Nothing is
// left behind when the write fails.
std::optional<QString> writeNewPrivateTextFile(QString const& folder, QString const& stem, QByteArray const& bytes);
