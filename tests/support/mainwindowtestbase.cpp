/*
 * Shared pieces for the main-window tests: the texts they compare against, and helpers that read
 * settings, tree nodes and labels. The base class's setup gives each test a fresh temporary folder
 * with a database path in it, cleared user settings and a stubbed list of local addresses.
 * setUpWindowTest must run before writeThreeElements, lockPath or startQuietly, which all use that
 * folder. tearDownWindowTest removes the address stub again.
 */
#include "mainwindowtestbase.h"

#include "inifixture.h"

#include "mainwindow/startup.h"
#include "platform/settingsstore.h"
#include "station/instancelock.h"
#include "station/nmsinterfaces.h"
#include "station/startupoptions.h"
#include "store/elementdatabase.h"

#include <QLabel>
#include <QSettings>
#include <QTest>

const QString kEmptyDatabase = QStringLiteral("Local database is empty.\nPlease click the 'Add New Element' button to add one.");
const QString kAlreadyRunning = QStringLiteral("Korvalin Tramelon SNMP NMS is already running (check the icon in system tray)!");
const QString kNothingSelected =
    QStringLiteral("No device has been selected / loaded. \nPlease, click on a device from the elements list.");

void clearStationSettings()
{
    // Clears and syncs the user-scope INI settings under these names, so no value carries over
    // from an earlier test.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Korvalin", "Korvalin");
    settings.clear();
    settings.sync();
}

QString storedSetting(const char *key)
{
    return platform::getSetting(QString::fromLatin1(key), QStringLiteral("<missing>"));
}

QModelIndex nodeFor(mainwindow::MainWindow &w, const QString &colonMac)
{
    return w.tree()->nodeOf(colonMac);
}

QString labelCaption(const QWidget &root, const char *name)
{
    auto *label = root.findChild<QLabel *>(QString::fromLatin1(name));
    // A missing label gives "<no NAME>" rather than an empty string, so a missing control and an
    // empty caption compare differently.
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

void MainWindowTestBase::setUpWindowTest()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = m_dir->filePath("nms.ini");
    clearStationSettings();
    station::setLocalIpTableProvider([] { return QStringList{"127.0.20.1", "127.0.20.2", "127.0.21.1"}; });
}

void MainWindowTestBase::tearDownWindowTest()
{
    station::setLocalIpTableProvider({});
}

bool MainWindowTestBase::writeThreeElements() const
{
    return IniFixture()
        .element(fixtureElementKey(1), "hilltop", 2, "127.0.20.1")
        .element(fixtureElementKey(2), "studio", 1, "127.0.20.2")
        .element(fixtureElementKey(3), "valley", 2, "127.0.20.3")
        .write(m_db);
}

std::unique_ptr<mainwindow::MainWindow> MainWindowTestBase::startQuietly(const QString &argument)
{
    // The notice is stored as accepted before starting; a failure to store it only warns.
    if (!platform::saveSetting(platform::kSettingEula, "1"))
        qWarning("could not store the accepted notice");
    // The lock object exists only for the duration of this call, on a file inside the test folder.
    station::InstanceLock lock(lockPath());
    station::StartupOptions options;
    options.argumentText = argument;
    return mainwindow::startStation(options, store::ElementDatabase(m_db), lock);
}
