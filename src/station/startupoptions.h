#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line: the variant word plus the usual Linux options.
namespace station {

struct ProgramVariant
{
    bool gpsdo = false;
    bool lowLatency = false;
    QString titleSuffix;
    int bufferMax = 22;
};

// The whole argument text, upper-cased, must be exactly "GPS" or "LL"; the GPSDO word wins.
ProgramVariant variantFromArgument(const QString &argumentText);
QString windowTitle(const ProgramVariant &variant);

struct StartupOptions
{
    QString argumentText; // the words that are not options, joined by blanks
    QString databasePath;
    std::optional<quint16> snmpPort;
    std::optional<quint16> delayPort;
    std::optional<quint16> trapPort; // over the stored setting
    bool help = false;
    bool version = false;
    QString error; // set when the command line cannot be understood
};

// `arguments` without the program name.
StartupOptions parseCommandLine(const QStringList &arguments);
QString usageText();

// The database when none is named: nms.ini in the program's folder when it is there or can be made
// there; otherwise (an installed program in a system folder) the user's own data folder.
QString chooseDatabasePath(const QString &programFolder, bool fileExists, bool folderWritable,
                           const QString &userDataFolder);
// The same choice for this program on this machine (its folder, ~/.local/share/tramelon-nms). Only
// looks: the user's folder is not made here.
QString defaultDatabasePath();

struct DefaultDatabase
{
    QString path;
    QString notice; // set when the database is not beside the program: where it is and why
};
// When `path` lies outside `programFolder`, makes its folder (0700, with any missing parents) and
// says where the database is; a folder that cannot be made is named with the reason, and the save
// that follows reports its own failure.
DefaultDatabase prepareDatabaseAway(const QString &path, const QString &programFolder);
// defaultDatabasePath(), prepared as above: for the station and probe, which write it.
DefaultDatabase prepareDefaultDatabase();
QString versionText();

} // namespace station
