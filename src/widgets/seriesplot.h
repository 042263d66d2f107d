#pragma once

#include <QList>
#include <QPointF>
#include <QStringList>
#include <QWidget>

class QAction;
class QChart;
class QChartView;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace widgets {

// The right axis of a plot, where counts and rates of bad things go: from 0, so a healthy flat 0
// lies on the bottom edge rather than across the good series, and ticks on whole numbers (1, 2 or
// 5 times a power of ten apart), so no label rounds 2.5 to "3".
struct CountAxis
{
    double max = 1;
    double step = 1;
    bool operator==(const CountAxis &) const = default;
};
// At most `intervals` steps from 0 up to a whole multiple of the step at or above `highest`.
CountAxis countAxis(double highest, int intervals = 5);

// A small line plot (Qt Charts) of a few named series over time, whose numbers can be taken
// away: "Copy data as CSV" in its context menu and the button beside it put them on the clipboard.
// Series of a smaller size (errors beside good frames) may go on an axis of their own at the right,
// so they do not lie flat along the bottom; that axis is a CountAxis.
class SeriesPlot : public QWidget
{
    Q_OBJECT
public:
    // Series are numbered in order: those on the left axis, then those on the right.
    SeriesPlot(const QString &xTitle, const QString &yTitle, const QStringList &seriesNames, QWidget *parent = nullptr);
    SeriesPlot(const QString &xTitle, const QString &leftTitle, const QStringList &leftSeries, const QString &rightTitle,
               const QStringList &rightSeries, QWidget *parent = nullptr);

    void append(int series, const QPointF &point);
    void setPoints(int series, const QList<QPointF> &points);
    QList<QPointF> points(int series) const;
    int seriesCount() const { return int(m_series.size()); }
    QStringList seriesNames() const { return m_names; }
    void clear();

    // The numbers as CSV: a header (the x title, then each series' name), then one row per x in
    // rising order with an empty cell where a series has no point at that x.
    QString csv() const;
    void copyCsv() const;

private:
    void fitAxes();

    QStringList m_names;
    QString m_xTitle;
    QChart *m_chart;
    QChartView *m_view;
    QValueAxis *m_axisX;
    QValueAxis *m_axisY;
    QValueAxis *m_axisYRight = nullptr; // only with right-hand series
    int m_leftCount = 0;
    QList<QLineSeries *> m_series;
    QAction *m_actCopyCsv;
    QPushButton *m_cmdCopyCsv;
};

} // namespace widgets
