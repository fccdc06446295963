#pragma once

#include <QByteArray>

#include <functional>
#include <map>

// Programs the tests start as children of their own binary. A child is this binary run with
// `variable` naming its entry: `main` runs that entry instead of the tests, so the entry is no
// test of its own that a run would list or skip.
class ChildEntries {
public:
    using Entry = std::function<int()>;
    static constexpr char const* variable = "ORLUNE_TEST_CHILD";

    static ChildEntries& shared();
    // Returns true, so that a file can register its entry while its statics are set up.
    bool add(QByteArray const& name, Entry entry);
    // The entry this process was started for; empty in an ordinary test run.
    Entry requested() const;

private:
    std::map<QByteArray, Entry> m_entries;
};
