/*
 * Formats the status-bar lines and confirmation questions from an element's name, MAC, counts and
 * a time the caller supplies; each function only formats what it is given. An element is named by
 * its trimmed stored name, or by its MAC when the name is blank. The removed-record texts all
 * begin with removedElementText, so their wording matches.
 */
#include "mainwindow/statustexts.h"

#include <QTime>

namespace mainwindow {

namespace {

QString stamp(const QTime &at)
{
    return at.toString(QStringLiteral("HH:mm:ss"));
}

// Only a count of exactly 1 takes the singular; 0 and 2 both read as plural.
QString changes(int count)
{
    return count == 1 ? QStringLiteral("parameter change") : QStringLiteral("parameter changes");
}

} // namespace

QString elementDisplayName(const QString &storedName, const QString &colonMac)
{
    const QString name = storedName.trimmed();
    return name.isEmpty() ? colonMac : name;
}

QString deleteQuestion(const QString &storedName, const QString &colonMac)
{
    QString text = QStringLiteral("The selected element will be permanently deleted.\nThere is no way to revert this "
                                  "action. \nAre you sure?");
    // With no MAC there is no loaded element to name, so the question stops at its fixed text
    // instead of adding "No element loaded".
    if (!colonMac.isEmpty())
        text += QStringLiteral("\n\n") + loadedElementText(storedName, colonMac);
    return text;
}

QString loadedElementText(const QString &storedName, const QString &colonMac)
{
    if (colonMac.isEmpty())
        return QStringLiteral("No element loaded");
    const QString name = storedName.trimmed();
    // A name of only blanks counts as none and gives the MAC alone; otherwise two spaces separate
    // the name from the MAC.
    return name.isEmpty() ? colonMac : QStringLiteral("%1  %2").arg(name, colonMac);
}

QString pushStatusText(const QString &element, int sent, int succeeded, const QTime &at)
{
    if (sent == 0)
        return QStringLiteral("No changes to apply to %1, %2").arg(element, stamp(at));
    // Sent is checked first, so 0 of 0 reads as nothing to apply rather than all applied. The
    // partial form takes its plural from sent: 1 of 3 gives "1 of 3 parameter changes".
    if (succeeded == sent)
        return QStringLiteral("%1 %2 applied to %3, %4").arg(QString::number(sent), changes(sent), element, stamp(at));
    return QStringLiteral("%1 of %2 %3 applied to %4, %5")
        .arg(QString::number(succeeded), QString::number(sent), changes(sent), element, stamp(at));
}

QString deleteStatusText(const QString &element, bool ok, const QString &storeError, const QString &path,
                         const QTime &at)
{
    if (ok)
        return QStringLiteral("%1 deleted, %2").arg(element, stamp(at));
    return QStringLiteral("Delete of %1 failed: %2, %3").arg(element, storeFailureReason(storeError, path), stamp(at));
}

QString refreshStatusText(int elements, const QTime &at)
{
    return QStringLiteral("List refreshed: %1 %2, %3")
        .arg(QString::number(elements), elements == 1 ? QStringLiteral("element") : QStringLiteral("elements"),
             stamp(at));
}

QString storeFailureReason(const QString &storeError, const QString &path)
{
    // The store names the file first ("Cannot save PATH: REASON"), the path plain or quoted.
    for (const QString &file : {path, QLatin1Char('"') + path + QLatin1Char('"')}) {
        for (const char *verb : {"Cannot save ", "Cannot read "}) {
            const QString prefix = QLatin1String(verb) + file + QLatin1String(": ");
            // An empty path matches nothing, so the error comes back whole.
            if (!path.isEmpty() && storeError.startsWith(prefix))
                return storeError.mid(prefix.size());
        }
    }
    return storeError;
}

QString removedElementText(const QString &element)
{
    return QStringLiteral("%1 is no longer in the database").arg(element);
}

QString removedRefusalText(const QString &element, RemovedCommand command)
{
    QString consequence;
    switch (command) {
    case RemovedCommand::Save:
        consequence = QStringLiteral("Nothing was sent to the device: without its record the station no longer "
                                     "knows its address and communities.");
        break;
    case RemovedCommand::Delete:
        consequence = QStringLiteral("There is nothing left to delete.");
        break;
    case RemovedCommand::Properties:
        consequence = QStringLiteral("Its agent settings cannot be read or changed without its record.");
        break;
    }
    return removedElementText(element) + QStringLiteral(".\n") + consequence
           + QStringLiteral("\nAnother station or an edit of the file removed or renamed its record; add the "
                            "element again if it is still wanted.");
}

QString removedPanelNotice(const QString &element)
{
    return removedElementText(element)
           + QStringLiteral(": its values below are as they were loaded, and cannot be sent. Refresh the list (F5) "
                            "or choose another element.");
}

QString discardQuestion(const QString &element)
{
    return QStringLiteral("The changes to %1 have not been sent to the device.\nDiscard them?").arg(element);
}

} // namespace mainwindow
