#pragma once

// What the main-window tests share: a database in a temporary folder, settings cleared, a fixed
// list of this computer's addresses, and a quiet start of the station.
#include "mainwindow/mainwindow.h"

#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

void clearStationSettings();
// The stored setting, or "<missing>".
QString storedSetting(const char *key);
// The label's text, or "<no NAME>" when the window has no such label.
QString labelCaption(const QWidget &root, const char *name);
QModelIndex nodeFor(mainwindow::MainWindow &w, const QString &colonMac);

extern const QString kEmptyDatabase;
extern const QString kAlreadyRunning;
extern const QString kNothingSelected;

class MainWindowTestBase : public QObject
{
    Q_OBJECT
protected:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;

    // For the test's init() and cleanup() slots.
    void setUpWindowTest();
    void tearDownWindowTest();

    QString lockPath() const { return m_dir->filePath("instance.lock"); }
    // Three elements on 127.0.20.1-3: hilltop (DECODER), studio (ENCODER), valley (DECODER).
    [[nodiscard]] bool writeThreeElements() const;
    std::unique_ptr<mainwindow::MainWindow> startQuietly(const QString &argument = {});
};
