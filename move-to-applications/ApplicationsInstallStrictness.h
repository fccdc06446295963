#pragma once

// How strongly the move into ~/Applications is recommended; it chooses the texts.
enum class ApplicationsInstallStrictness {
    recommended,
    // File-manager actions and app extensions look for the host app there.
    requiredForExtensions,
};
