#pragma once

#include <QString>

namespace store {
struct StoreResult;
}

namespace widgets {

// Tells the operator about a database write that failed; true when the write succeeded.
bool reportStoreResult(const store::StoreResult &result);
// Same for the per-user settings file; `what` names the value that was not kept.
bool reportSettingSaved(bool saved, const QString &what);

} // namespace widgets
