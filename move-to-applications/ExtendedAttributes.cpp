/*
 * Reads and writes extended attributes with the l-variants of the system calls, which act on a
 * link itself. Copying lists the names, picks those in the "user." namespace and carries them over
 * one at a time; a failure on one leaves the others unaffected.
 */
#include "move-to-applications/ExtendedAttributes.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include <sys/xattr.h>

namespace {

std::vector<char> attributeNames(std::string const& path)
{
    // The first call asks for the size, the second fills the buffer. ERANGE means the list grew in
    // between, so both are done again.
    for (;;) {
        auto size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        size = ::llistxattr(path.c_str(), names.data(), names.size());
        if (size >= 0) {
            names.resize(std::size_t(size));
            return names;
        }
        if (errno != ERANGE)
            return {};
    }
}

// The ok flag tells an attribute with an empty value, which is copied, from one that could not be
// read.
std::vector<char> attributeValue(std::string const& path, char const* name, bool& ok)
{
    for (;;) {
        auto size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        ok = size >= 0;
        if (!ok)
            return {};
        std::vector<char> value(static_cast<std::size_t>(size));
        size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        if (size >= 0) {
            value.resize(std::size_t(size));
            return value;
        }
        ok = false;
        if (errno != ERANGE)
            return {};
    }
}

}

void ExtendedAttributes::copyUserAttributes(std::string const& from, std::string const& to)
{
    auto names = attributeNames(from);
    for (std::size_t start = 0; start < names.size();) {
        char const* name = names.data() + start;
        std::string_view view(name);
        // Names lie end to end, each closed by a zero byte: after "user.a" the next one starts at
        // 7.
        start += view.size() + 1;
        if (!view.starts_with("user."))
            continue;
        bool ok = false;
        auto value = attributeValue(from, name, ok);
        if (ok)
            ::lsetxattr(to.c_str(), name, value.data(), value.size(), 0);
    }
}

bool ExtendedAttributes::remove(std::string const& path, std::string const& name)
{
    // ENODATA means there was no such attribute, which counts as success.
    return ::lremovexattr(path.c_str(), name.c_str()) == 0 || errno == ENODATA;
}
