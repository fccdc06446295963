#pragma once

#include <QString>

class Bundle;

// What the About window shows: the application's own icon, its name and its version.
struct AboutContent {
    QString iconResource;
    QString name;
    QString version;
    QString summary;

    static AboutContent forBundle(Bundle const& bundle);
};
