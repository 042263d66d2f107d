/*
 * Prints every element of the database as CSV or JSON, or puts why the database cannot be read on
 * the error stream and returns 1.
 */
#include "listcommand.h"

#include "store/elementdatabase.h"

namespace snmptool {

int runList(const QString &databasePath, ListFormat format, QTextStream &out, QTextStream &err)
{
    QList<store::Element> elements;
    if (const QString why = store::ElementDatabase(databasePath).readExisting(elements); !why.isEmpty()) {
        err << "tramelon-snmp: " << databasePath << ": " << why << "\n";
        return 1;
    }
    out << (format == ListFormat::Csv ? provisioning::elementsCsv(elements) : provisioning::elementsJson(elements));
    return 0;
}

} // namespace snmptool
