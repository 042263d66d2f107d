#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "mainwindow/widgetmessagebox.h"
#include "station/instancelock.h"
#include "station/startupoptions.h"
#include "store/elementrecord.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tramelon-nms"));
    mainwindow::installWidgetMessageBoxes();
    if (!options.databasePath.isEmpty()) {
        store::setNmsIniPath(QFileInfo(options.databasePath).absoluteFilePath());
    } else {
        const QString folder = QCoreApplication::applicationDirPath();
        const QString userData = QDir::homePath().isEmpty()
                                     ? QString()
                                     : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                           + QStringLiteral("/tramelon-nms");
        const QString chosen = station::chooseDatabasePath(folder, QFileInfo::exists(folder + "/nms.ini"),
                                                              QFileInfo(folder).isWritable(), userData);
        if (chosen.startsWith(userData) && !userData.isEmpty())
            QDir().mkpath(userData);
        store::setNmsIniPath(chosen);
    }

    station::InstanceLock lock;
    std::unique_ptr<mainwindow::MainWindow> window = mainwindow::startStation(options, lock);
    if (!window)
        return 0;
    window->show();
    return app.exec();
}
