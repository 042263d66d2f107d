/*
 * Turns the command line into StartupOptions and the variant word into a ProgramVariant, builds
 * the help and version texts, and picks where the element database lives. parseCommandLine walks
 * the arguments once. Each option name is checked against a fixed set, and the words that are not
 * options are joined into argumentText, which variantFromArgument then matches. The default
 * database stays beside the program unless that folder is read-only and holds no database yet.
 * prepareDatabaseAway then makes a private folder for the other place and words a notice.
 */
#include "station/startupoptions.h"

#include "platform/commandline.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace station {

ProgramVariant variantFromArgument(const QString &argumentText)
{
    // The whole text must match, so "gps" is the GPSDO variant but "GPS LL" or "GPS x" falls to
    // the plain one.
    const QString word = argumentText.toUpper();
    ProgramVariant v;
    if (word == QLatin1String("GPS")) {
        v.gpsdo = true;
        v.titleSuffix = QStringLiteral(" [GPSDO version] - Korvalin Broadcast");
        v.bufferMax = 23;
    } else if (word == QLatin1String("LL")) {
        v.lowLatency = true;
        v.titleSuffix = QStringLiteral(" [Low Latency Option] - Korvalin Broadcast");
        v.bufferMax = 44;
    } else {
        v.titleSuffix = QStringLiteral(" - Korvalin Broadcast");
        v.bufferMax = 22;
    }
    return v;
}

QString windowTitle(const ProgramVariant &variant)
{
    return QStringLiteral("Tramelon SNMP NMS v.%1.%2.%3")
               .arg(platform::kVersionMajor)
               .arg(platform::kVersionMinor)
               .arg(platform::kVersionPatch)
        + variant.titleSuffix;
}

StartupOptions parseCommandLine(const QStringList &arguments)
{
    StartupOptions options;
    QStringList words;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A word is anything not starting with "--", such as "-h" or "GPS", and everything after
        // the first bare "--". That first "--" is dropped, while a later one is kept as a word.
        if (optionsEnded || !arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            if (!optionsEnded && arg == QLatin1String("--"))
                optionsEnded = true;
            else
                words.append(arg);
            continue;
        }
        QString name = arg;
        QString value;
        bool hasValue = false;
        // "--database=/d.ini" splits at the first '='. "--snmp-port=" has an empty value that
        // still counts as given, so the next argument is not taken. "--help=x" sets help and
        // ignores the value.
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            hasValue = true;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("--version")) {
            (name == QLatin1String("--help") ? options.help : options.version) = true;
            continue;
        }
        // Any other name stops parsing at once with the error; the arguments after it are not
        // looked at.
        if (name != QLatin1String("--database") && name != QLatin1String("--snmp-port")
            && name != QLatin1String("--delay-port") && name != QLatin1String("--trap-port")) {
            options.error = platform::unknownOptionMessage(name);
            return options;
        }
        // In "--snmp-port 1161" the value is the next argument. The index skips it, so it is never
        // read as a word or option, even when it starts with "--".
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                options.error = platform::needsValueMessage(name);
                return options;
            }
            value = arguments.at(++i);
        }
        if (name == QLatin1String("--database")) {
            if (value.isEmpty()) {
                options.error = QStringLiteral("option --database needs a file path");
                return options;
            }
            options.databasePath = value;
            continue;
        }
        // parsePort writes its reason into options.error. A repeated option replaces the earlier
        // value.
        const auto port = platform::parsePort(name, value, &options.error);
        if (!port)
            return options;
        (name == QLatin1String("--snmp-port")    ? options.snmpPort
         : name == QLatin1String("--delay-port") ? options.delayPort
                                                 : options.trapPort) = port;
    }
    // ["--database", "/d.ini", "ll"] gives databasePath "/d.ini" and argumentText "ll".
    options.argumentText = words.join(QLatin1Char(' '));
    return options;
}

QString chooseDatabasePath(const QString &programFolder, bool fileExists, bool folderWritable,
                           const QString &userDataFolder)
{
    // An existing nms.ini stays in use even in a read-only folder. A read-only folder with no file
    // moves the database to the user's folder. An empty user folder (no home) keeps the program's
    // folder.
    if (fileExists || folderWritable || userDataFolder.isEmpty())
        return programFolder + QStringLiteral("/nms.ini");
    return userDataFolder + QStringLiteral("/nms.ini");
}

QString defaultDatabasePath()
{
    const QString folder = QCoreApplication::applicationDirPath();
    // With no home path the user folder is empty, which chooseDatabasePath takes as none.
    const QString userData = QDir::homePath().isEmpty()
                                 ? QString()
                                 : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                       + QStringLiteral("/tramelon-nms");
    return chooseDatabasePath(folder, QFileInfo::exists(folder + QStringLiteral("/nms.ini")),
                              QFileInfo(folder).isWritable(), userData);
}

DefaultDatabase prepareDatabaseAway(const QString &path, const QString &programFolder)
{
    DefaultDatabase chosen{path, {}};
    const QString folder = QFileInfo(path).absolutePath();
    // The folders are compared as absolute paths; a database beside the program needs no folder
    // and gets no notice.
    if (folder == QDir(programFolder).absolutePath())
        return chosen;
    const QByteArray native = QFile::encodeName(folder);
    QString problem;
    // Its parents as usual, the folder itself 0700: it will hold the devices' communities.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        problem = QStringLiteral("cannot make %1").arg(QFileInfo(folder).absolutePath());
    else if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    // The notice is set whenever the database is away; a failure only adds its reason.
    chosen.notice = problem.isEmpty()
                        ? QStringLiteral("element database %1 (the program's folder %2 cannot be written)")
                              .arg(path, programFolder)
                        : QStringLiteral("element database %1 (the program's folder %2 cannot be written), "
                                         "but its folder cannot be made: %3")
                              .arg(path, programFolder, problem);
    return chosen;
}

DefaultDatabase prepareDefaultDatabase()
{
    return prepareDatabaseAway(defaultDatabasePath(), QCoreApplication::applicationDirPath());
}

QString usageText()
{
    return QStringLiteral(
        "Usage: tramelon-nms [OPTION]... [GPS|LL]\n"
        "Network-management station for Tramelon IP audio-link encoders and decoders.\n"
        "\n"
        "  GPS                 GPSDO variant (SFN latency figures, buffer up to 23)\n"
        "  LL                  low-latency variant (buffer up to 44)\n"
        "                      (the word is matched in any letter case and must stand alone)\n"
        "  --database PATH     use PATH as the element database instead of nms.ini\n"
        "                      in the program's folder (or, when that folder is not\n"
        "                      writable, in ~/.local/share/tramelon-nms)\n"
        "  --snmp-port P       talk SNMP to devices on UDP port P (default 161)\n"
        "  --delay-port P      talk to the devices' delay responder on port P (default 2978)\n"
        "  --trap-port P       receive the devices' traps on UDP port P of the chosen\n"
        "                      interface (default: the \"Trap Port\" setting, else 162)\n"
        "  --help              show this help and exit\n"
        "  --version           show the version and exit\n");
}

QString versionText()
{
    return QStringLiteral("tramelon-nms %1\n").arg(QString::fromLatin1(platform::kVersionText));
}

} // namespace station
