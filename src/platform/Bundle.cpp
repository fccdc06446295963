/*
 * Checks the stored type before the value, because QVariant would also turn the string "true" into
 * true.
 */
#include "platform/Bundle.h"

bool Bundle::boolInfo(QString const& key) const
{
    auto value = infoValue(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}
