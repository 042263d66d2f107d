#include <QApplication>
#include <QLabel>

// Replaced by the station's start-up when the main window lands.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Tramelon SNMP NMS: the main window is not built yet."));
    label.show();
    return app.exec();
}
