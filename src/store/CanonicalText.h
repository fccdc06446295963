#pragma once

#include <QString>

#include <string>

// Paths, digests and names of the saved clips compare by Unicode canonical
// equivalence and sort by the scalar values of their composed form.
QString canonicalText(QString const& text);
bool canonicallyEqual(QString const& a, QString const& b);
// UTF-8 of the composed form: byte order is scalar-value order.
std::string canonicalOrderKey(QString const& text);
