#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// How selection targets become pasteboard types: the text aliases fold into the one text
// type, protocol targets are never types, and a PNG hides the owner's other image conversions.
namespace X11SelectionTargets {

bool isMetaTarget(QByteArray const& name);
bool isTextAlias(QByteArray const& name);

struct Folded {
    QStringList types;
    // The text aliases offered, best first.
    std::vector<QByteArray> textSources;
};
Folded fold(std::vector<QByteArray> const& targets);

// The aliases we offer when we hold text, so that every client can read it.
std::vector<QByteArray> const& servedTextAliases();

}
