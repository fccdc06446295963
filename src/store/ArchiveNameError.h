/*
 * Carries which archive failure occurred; the message is looked up from that case when asked for,
 * so the error stores no text.
 */
#pragma once

#include "model/FileConcern.h"

#include <QString>

#include <exception>

// The error of archive names and archive files.
class ArchiveNameError : public std::exception, public FileConcern {
public:
    enum Case { invalid, duplicate, changed };

    explicit ArchiveNameError(Case which) : m_case(which) {}
    Case which() const { return m_case; }
    QString errorDescription() const { return QString::fromUtf8(what()); }
    // Points to a string literal, so the pointer stays valid after the error object is gone.
    char const* what() const noexcept override;
    bool operator==(ArchiveNameError const& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};
