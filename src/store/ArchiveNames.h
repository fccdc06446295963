#pragma once

#include <QString>

// The key that decides when two archive names are the same name (case folded, then
// composed); throws ArchiveNameError::invalid for a name no archive may have.
QString archiveNameKey(QString const& name);
