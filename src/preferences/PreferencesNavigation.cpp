/*
 * Creates the shared navigation object on the first call.
 */
#include "preferences/PreferencesNavigation.h"

PreferencesNavigation& PreferencesNavigation::shared()
{
    static PreferencesNavigation navigation;
    return navigation;
}
