/*
 * Reads the command line before any Qt application exists, answering a parse error on stderr with
 * exit code 2, and help or version on stdout with exit code 0. Otherwise it builds the
 * application, picks the given database path or a prepared default with its notice, opens the
 * element database and hands it, the options and an instance lock to startStation.
 */
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "mainwindow/widgetmessagebox.h"
#include "station/instancelock.h"
#include "station/startupoptions.h"
#include "store/elementdatabase.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const station::StartupOptions options = station::parseCommandLine(arguments);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "tramelon-nms: %s\nTry 'tramelon-nms --help' for more information.\n",
                     qPrintable(options.error));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(station::usageText()), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(qPrintable(station::versionText()), stdout);
        return 0;
    }

    // Created only after the console answers, so help, version and errors never start the GUI.
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tramelon-nms"));
    mainwindow::installWidgetMessageBoxes();
    // A default away from the program's folder is the user's own data folder, perhaps not made yet.
    const station::DefaultDatabase chosen = options.databasePath.isEmpty()
                                                ? station::prepareDefaultDatabase()
                                                : station::DefaultDatabase{options.databasePath, {}};
    const store::ElementDatabase database(chosen.path);

    // Declared before the window, so the lock and the database are destroyed after it.
    station::InstanceLock lock;
    std::unique_ptr<mainwindow::MainWindow> window = mainwindow::startStation(options, database, lock, chosen.notice);
    // No window means startup ended on its own, which still exits with 0.
    if (!window)
        return 0;
    window->show();
    return app.exec();
}
