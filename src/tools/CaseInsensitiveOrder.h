#pragma once

#include <QStringView>

#include <string>

// Sort keys for the localized case-insensitive order of the user's locale: texts whose
// keys are equal differ at most in case.
namespace CaseInsensitiveOrder {

std::string sortKey(QStringView text);

}
