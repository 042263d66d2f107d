#pragma once

#include "messageboxrecorder.h"
#include "simulator.h"

#include "station/station.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// What a test of a station window starts from: a station::Station bound to a loopback address of the
// test's own range, an nms.ini of its own in a temporary folder, a device simulator on the
// test's ports and a recorder answering every message box. Create one per test function
// (in init(), as a std::unique_ptr) and drop it in cleanup():
//
//     m_fx = std::make_unique<StationFixture>("127.0.41.1", 16141);
//     QVERIFY(m_fx->isValid());
//     m_fx->selectElement("2E:8B:F2:41:00:01", store::Role::Decoder);
//     QVERIFY(m_fx->writeRecord({{"snmpip", "127.0.41.2"}, {"role", "2"}}));
//     auto added = m_fx->simulator().addDevice(config);   // listens on the same ports
//     diagnostics::frmStatistics w(m_fx->station());
//     QCOMPARE(m_fx->boxes().texts(), ...);
//
// The fixture's station works on the nms.ini in the fixture's folder from construction on. Torn down in reverse:
// simulator, station, the previous message handler restored, folder removed.
class StationFixture
{
public:
    StationFixture(const QString &stationAddress, quint16 deviceSnmpPort,
                   quint16 deviceDelayPort = devsim::Simulator::kDefaultDelayPort);
    ~StationFixture();
    StationFixture(const StationFixture &) = delete;
    StationFixture &operator=(const StationFixture &) = delete;

    // False when the temporary folder could not be made; check it before anything else.
    bool isValid() const { return m_dir.isValid(); }

    station::Station &station() { return *m_station; }
    devsim::Simulator &simulator() { return *m_simulator; }
    MessageBoxRecorder &boxes() { return m_boxes; }
    QString iniPath() const { return m_iniPath; }

    // Gives another station (a main window's own) the same database, address and device ports.
    void configure(station::Station &station) const;

    // Makes the element the current one, as loading it in the main window would.
    void selectElement(const QString &mac, store::Role role);
    // The current element's section name.
    QString section() const;

    // Replaces nms.ini with one section, the current element's, holding these keys in order.
    bool writeRecord(const QList<QPair<QString, QString>> &keys) const;
    // A key of the current element's record as the store reads it.
    QString stored(const QString &key, const QString &defaultValue = {}) const;

private:
    QTemporaryDir m_dir;
    QString m_iniPath;
    QString m_stationAddress;
    quint16 m_deviceSnmpPort;
    quint16 m_deviceDelayPort;
    MessageBoxRecorder m_boxes;
    std::unique_ptr<station::Station> m_station;
    std::unique_ptr<devsim::Simulator> m_simulator;
};
