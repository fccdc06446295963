/*
 * Gathers the About window's texts from the bundle and the string catalog, which also supplies the
 * name when the bundle has no display name.
 */
#include "app/AboutContent.h"

#include "model/FormatHelpers.h"
#include "platform/Bundle.h"
#include "platform/StringCatalog.h"

AboutContent AboutContent::forBundle(Bundle const& bundle)
{
    auto name = bundle.displayName();
    if (name.isEmpty())
        name = localizedString(QStringLiteral("common.appName"));
    return {QStringLiteral(":/OrluneIcon.svg"), name,
        formatWithValue(localizedString(QStringLiteral("about.version")), bundle.shortVersion()),
        localizedString(QStringLiteral("about.summary"))};
}
