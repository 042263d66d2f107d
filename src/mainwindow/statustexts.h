#pragma once

#include <QString>

class QTime;

// The texts of the main window's status bar and of the question that guards unsaved edits.
namespace mainwindow {

// How the operator knows an element: its stored name, or its MAC when it has none.
QString elementDisplayName(const QString &storedName, const QString &colonMac);

// The loaded element: "TX-HILLTOP  2E:8B:F2:00:00:01", or "No element loaded" (empty MAC).
QString loadedElementText(const QString &storedName, const QString &colonMac);

// The end of a push: "3 parameter changes applied to TX-HILLTOP, 21:04:11",
// "2 of 3 parameter changes applied to ...", "No changes to apply to ...".
QString pushStatusText(const QString &element, int sent, int succeeded, const QTime &at);

// A delete: "STUDIO-B deleted, 21:04:11" or "Delete of STUDIO-B failed: the file is read-only, 21:04:11";
// `path` is the database the store named in its error.
QString deleteStatusText(const QString &element, bool ok, const QString &storeError, const QString &path,
                         const QTime &at);

// The list read afresh: "List refreshed: 5 elements, 21:04:11".
QString refreshStatusText(int elements, const QTime &at);

// The reason of a store error without the file's name ("Cannot save /x/nms.ini: the file is
// read-only" gives "the file is read-only"); the whole text when it has no such form.
QString storeFailureReason(const QString &storeError, const QString &path);

// Asked before the loaded element is deleted: the fixed question, then the element's name and MAC
// so the operator sees which one goes (nothing after the question when none is loaded).
QString deleteQuestion(const QString &storedName, const QString &colonMac);
inline constexpr const char *kDeleteTitle = "Delete element";

// The loaded element's record was taken out of the database by another writer (another
// station, a hand edit): "TX-HILLTOP is no longer in the database".
QString removedElementText(const QString &element);
// Why a command on such an element stops: the line above, then what the command did not do.
enum class RemovedCommand { Save, Delete, Properties };
QString removedRefusalText(const QString &element, RemovedCommand command);
// The panel's line over the removed element's greyed values.
QString removedPanelNotice(const QString &element);

// Asked before edits in the panel are thrown away by loading, refreshing or closing.
QString discardQuestion(const QString &element);
inline constexpr const char *kDiscardTitle = "Unsaved changes";

} // namespace mainwindow
