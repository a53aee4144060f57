/*
 * Opens the QSettings store that a report window's options name, or the application's default
 * store when both names are empty.
 */
#include "output/report/ui/window_options.h"

namespace output {

QSettings windowSettings(const ReportWindowOptions& options) {
    if (options.settingsOrganization.isEmpty() && options.settingsApplication.isEmpty())
        return QSettings();
    return QSettings(options.settingsOrganization, options.settingsApplication);
}

} // namespace output
