/*
 * Turns a failed write into a critical message box and a false result, so a caller can stop with a
 * single test; a success shows nothing.
 */
#include "widgets/storereport.h"

#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "store/inistore.h"

namespace widgets {

bool reportStoreResult(const store::StoreResult &result)
{
    if (result.ok)
        return true;
    platform::showCritical(QStringLiteral("The local database could not be changed.\n") + result.error);
    return false;
}

bool reportSettingSaved(bool saved, const QString &what)
{
    if (saved)
        return true;
    // The message names the settings file's path so the operator can find the file that cannot be
    // written.
    platform::showCritical(QStringLiteral("%1 could not be saved: the settings file %2 cannot be written.")
                               .arg(what, platform::settingsFilePath()));
    return false;
}

} // namespace widgets
