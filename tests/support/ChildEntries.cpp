/*
 * Looks up, by the name in an environment variable, which registered function this process should
 * run.
 */
#include "support/ChildEntries.h"

ChildEntries& ChildEntries::shared()
{
    // Built on first use, so registrations made by other files' statics find it ready in whatever
    // order they run.
    static ChildEntries entries;
    return entries;
}

bool ChildEntries::add(QByteArray const& name, Entry entry)
{
    m_entries[name] = std::move(entry);
    return true;
}

ChildEntries::Entry ChildEntries::requested() const
{
    auto name = qgetenv(variable);
    if (name.isEmpty())
        return {};
    auto found = m_entries.find(name);
    // An unknown name gives an entry that fails with 2, since an empty one would pass for an
    // ordinary test run.
    if (found == m_entries.end())
        return [name] {
            qWarning("no child entry named %s", name.constData());
            return 2;
        };
    return found->second;
}
