/*
 * Implements the group verb. parse splits options from positional words. runGroup then checks the
 * MAC and the group name, reads the element database and writes the new group into the matching
 * element's section. Arguments are all checked before the file is read, so a wrong command line
 * exits with 2 without touching the database. A request that changes nothing exits with 0 and
 * writes nothing.
 */
#include "groupcommand.h"

#include "fleetdatabase.h"
#include "platform/commandline.h"
#include "store/elementdatabase.h"
#include "store/elementrecord.h"

namespace snmptool {

namespace {

// These values are the exit statuses that groupUsage lists.
enum { kDone = 0, kFileTrouble = 1, kUsage = 2 };

struct Request
{
    QString database;
    bool clear = false;
    bool help = false;
    // The verb itself is the first word here, so the MAC sits at index 1 and the name at index 2.
    QStringList positional; // group MAC [NAME]
};

std::optional<Request> parse(const QStringList &arguments, QString *error)
{
    Request r;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            r.help = true;
        } else if (arg == QLatin1String("--clear")) {
            r.clear = true;
        } else if (arg == QLatin1String("--database")) {
            // --database as the last word has no value and is refused.
            if (i + 1 >= arguments.size()) {
                *error = platform::needsValueMessage(arg);
                return std::nullopt;
            }
            r.database = arguments[++i];
        } else if (arg.startsWith(QLatin1String("--"))) {
            *error = platform::unknownOptionMessage(arg);
            return std::nullopt;
        } else {
            r.positional << arg;
        }
    }
    // --help skips the count check, so "group --help" needs no MAC.
    if (r.help)
        return r;
    // "group MAC NAME", "group MAC --clear", "group MAC ''".
    const qsizetype wanted = r.clear ? 2 : 3;
    // Counts include the verb: "group MAC NAME" is 3 words, and "group MAC --clear" is 2. Two
    // words without --clear ask for a NAME. A name given along with --clear makes 3 words and is
    // reported as unexpected.
    if (r.positional.size() != wanted) {
        *error = r.positional.size() < 2 ? QStringLiteral("group needs the element's MAC")
                 : r.positional.size() < wanted
                     ? QStringLiteral("group needs a NAME, or --clear to take the element out of its group")
                     : QStringLiteral("unexpected argument: %1 (quote a name of several words)").arg(r.positional.last());
        return std::nullopt;
    }
    return r;
}

} // namespace

// --database and the word after it are skipped, because that word is a path that could be any
// text. The first word that does not start with '-' decides the verb.
bool isGroupCommand(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--database")) {
            ++i;
            continue;
        }
        if (!arg.startsWith(QLatin1Char('-')))
            return arg == QLatin1String("group");
    }
    return false;
}

int runGroup(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QString error;
    const std::optional<Request> request = parse(arguments, &error);
    if (!request) {
        err << "tramelon-snmp: " << error << "\n" << groupUsage();
        return kUsage;
    }
    if (request->help) {
        out << groupUsage();
        return kDone;
    }
    const QString &macText = request->positional.at(1);
    // An empty result is taken as text that is not a MAC.
    const QString mac = macArgument(macText);
    if (mac.isEmpty()) {
        err << "tramelon-snmp: \"" << macText << "\" is not a MAC (2E:8B:F2:00:00:01)\n";
        return kUsage;
    }
    // --clear feeds an empty text through the same check as an empty NAME, so both lead to the
    // empty group, which means none.
    const QString typed = request->clear ? QString() : request->positional.at(2);
    QString problem;
    const std::optional<QString> group = store::groupFromInput(typed, &problem);
    if (!group) {
        err << "tramelon-snmp: " << problem << "\n";
        return kUsage;
    }

    const store::ElementDatabase database(fleetDatabasePath(request->database));
    QList<store::Element> elements;
    // readExisting reports success with an empty reason.
    if (const QString why = database.readExisting(elements); !why.isEmpty()) {
        err << "tramelon-snmp: cannot read the database " << database.path() << ": " << why << "\n";
        return kFileTrouble;
    }
    // The MAC from macArgument is compared against each record's mac field, and the first match is
    // used.
    const auto element = std::find_if(elements.cbegin(), elements.cend(),
                                      [&mac](const store::Element &e) { return e.mac == mac; });
    if (element == elements.cend()) {
        err << "tramelon-snmp: " << mac << " is not an element of " << database.path() << "\n";
        return kUsage;
    }
    const QString who = elementArgumentText(element->name, mac);
    // An unchanged group is reported and returns 0 without a write.
    if (element->group == *group) {
        out << who << (group->isEmpty() ? QStringLiteral(" was in no group\n")
                                        : QStringLiteral(" was in group %1 already\n").arg(*group));
        return kDone;
    }
    // The write goes by the element's section in the file, not by its MAC.
    if (const store::StoreResult saved = database.setGroup(element->section, *group); !saved) {
        err << "tramelon-snmp: " << saved.error << "\n";
        return kFileTrouble;
    }
    // element still holds the copy read before the write, so element->group names the group that
    // was left.
    if (group->isEmpty())
        out << who << " taken out of group " << element->group << "\n";
    else
        out << who << " filed under group " << *group << "\n";
    return kDone;
}

QString groupUsage()
{
    return QStringLiteral(
        "Usage: tramelon-snmp group --database PATH MAC NAME\n"
        "       tramelon-snmp group --database PATH MAC --clear\n"
        "\n"
        "Files an element of the database under a group (a site): the station's tree shows a\n"
        "folder per group with its members' worst state, status --group NAME looks at one group,\n"
        "serve labels the element's info series with it, and maintenance --group NAME covers its\n"
        "members. An empty NAME or --clear takes the element out of its group. The group is kept\n"
        "in the element's record in the database, never sent to the device.\n"
        "\n"
        "  MAC            2E:8B:F2:00:00:01 or 2E8BF2000001; must be an element of the database\n"
        "  NAME           one argument (quote it), at most 64 characters, blanks around it dropped;\n"
        "                 no line breaks or other control characters, no '=', '[' or ']'\n"
        "  --database PATH  the element database (default: the station's own nms.ini)\n"
        "\n"
        "Exit status: 0 done; 1 the database cannot be read or written; 2 the command line is\n"
        "wrong (a MAC the database does not hold, a name that cannot be a group).\n");
}

} // namespace snmptool
