#pragma once

#include <string>

// The user's extended attributes of a file (never following a final link).
class ExtendedAttributes {
public:
    // Copies every "user." attribute the file system lets through; best effort.
    static void copyUserAttributes(std::string const& from, std::string const& to);
    // True when the attribute is gone or never was there.
    static bool remove(std::string const& path, std::string const& name);
};
