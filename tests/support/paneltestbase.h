#pragma once

// What the properties panel's tests share: a window on a database written by the test, the
// controls found by name, and what the file holds afterwards.
#include "inifixture.h"
#include "messageboxrecorder.h"

#include "mainwindow/mainwindow.h"
#include "store/elementdatabase.h"
#include "store/inistore.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QObject>
#include <QPalette>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A number as the panel writes it in this locale.
inline QString localised(QString text)
{
    return text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

class PanelTestBase : public QObject
{
protected:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
    std::unique_ptr<MessageBoxRecorder> m_boxes;
    std::unique_ptr<mainwindow::MainWindow> m_window;

    template<typename T>
    T *child(const char *name) const
    {
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QString text(const char *name) const
    {
        if (auto *label = m_window->findChild<QLabel *>(QString::fromLatin1(name)))
            return label->text();
        return child<QLineEdit>(name)->text();
    }
    int index(const char *name) const { return child<QComboBox>(name)->currentIndex(); }
    int value(const char *name) const { return child<QScrollBar>(name)->value(); }
    bool enabled(const char *name) const { return child<QWidget>(name)->isEnabled(); }
    bool hidden(const char *name) const { return child<QWidget>(name)->isHidden(); }
    QColor base(const char *name) const { return child<QLineEdit>(name)->palette().color(QPalette::Base); }

    // A window on the fixture file, its tree built.
    void open(const IniFixture &fixture)
    {
        QVERIFY(fixture.write(m_db));
        m_window = std::make_unique<mainwindow::MainWindow>(store::ElementDatabase(m_db));
        m_window->Load_Config();
    }
    void load(int node)
    {
        const QModelIndex item = m_window->tree()->node(node);
        QVERIFY(item.isValid());
        m_window->tree()->setCurrentIndex(item);
        m_window->Load_Element(item);
    }
    QString stored(int element, const char *key) const
    {
        return store::ReadFromINI(fixtureElementKey(element), key, m_db, "<missing>");
    }

    // For the test's init() and cleanup() slots.
    void setUpPanelTest()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = m_dir->filePath("nms.ini");
        m_boxes = std::make_unique<MessageBoxRecorder>();
    }
    void tearDownPanelTest()
    {
        m_window.reset();
        m_boxes.reset();
    }
};
