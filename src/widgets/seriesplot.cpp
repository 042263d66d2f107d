/*
 * Builds a Qt Charts line plot whose series are numbered left-axis first, then right-axis, and
 * keeps its axes fitted to the data. The constructor and every change to the points (append,
 * setPoints, clear) end in fitAxes(), which rescans all series: the x axis spans every point, the
 * left axis pads its own series, and the optional right axis runs from 0 to a CountAxis ceiling.
 * csv() builds its table from the series' own point lists, so it matches what is plotted; the
 * context-menu action and the button both put it on the clipboard.
 */
#include "widgets/seriesplot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>
#include <map>

namespace widgets {

namespace {

// CSV is read by other programs: a dot for decimals and no thousands separators, whatever the locale.
QString number(double value)
{
    // 'g' with 12 significant digits drops trailing zeros, so 0.5 prints "0.5" and 1234567 prints
    // "1234567"; QString::number ignores the locale, so the decimal mark is always a dot.
    return QString::number(value, 'g', 12);
}

// Quotes a cell only when it holds a comma, a double quote or a newline, doubling any inner quote:
// say "hi" becomes "say ""hi""".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// Example: countAxis(7, 5) gives top 7 and rough 1.4; the search tries steps 1, then 2, and stops
// at 2, so the axis is 0 to 8 in steps of 2.
CountAxis countAxis(double highest, int intervals)
{
    // Anything below 1, zero and negatives included, becomes 1, so a flat zero series still gets 0
    // to 1; infinities are replaced by 1 as well.
    const double top = std::isfinite(highest) ? qMax(highest, 1.0) : 1.0; // a NaN would never end the search
    // qMax keeps an intervals value of 0 or less from dividing by zero.
    const double rough = top / qMax(intervals, 1);
    double step = 1;
    // Tries 1, 2, 5, 10, 20, 50 and so on; the inner break ends a decade at the first step not
    // below rough, and the outer test then sees that and stops.
    for (double decade = 1; step < rough; decade *= 10) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            step = factor * decade;
            if (step >= rough)
                break;
        }
    }
    // Rounding the top up to whole steps keeps it to at most `intervals` steps, because step is at
    // least top / intervals.
    return {std::ceil(top / step) * step, step};
}

// Single-axis form: no right-hand series, so no right axis is made.
SeriesPlot::SeriesPlot(const QString &xTitle, const QString &yTitle, const QStringList &seriesNames, QWidget *parent)
    : SeriesPlot(xTitle, yTitle, seriesNames, {}, {}, parent)
{
}

// m_names joins the two lists so a series' index is its position in them, and m_leftCount marks
// where the right-hand series begin.
SeriesPlot::SeriesPlot(const QString &xTitle, const QString &leftTitle, const QStringList &leftSeries,
                       const QString &rightTitle, const QStringList &rightSeries, QWidget *parent)
    : QWidget(parent)
    , m_names(leftSeries + rightSeries)
    , m_xTitle(xTitle)
    , m_chart(new QChart)
    , m_view(new QChartView(m_chart, this))
    , m_axisX(new QValueAxis)
    , m_axisY(new QValueAxis)
    , m_leftCount(int(leftSeries.size()))
    , m_actCopyCsv(new QAction(QStringLiteral("Copy data as CSV"), this))
    , m_cmdCopyCsv(new QPushButton(QStringLiteral("Copy CSV"), this))
{
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(2, 2, 2, 2));
    m_axisX->setTitleText(xTitle);
    m_axisY->setTitleText(leftTitle);
    // Whole-number labels on the time axis; fitAxes keeps at least one unit per tick so
    // neighbouring labels differ.
    m_axisX->setLabelFormat(QStringLiteral("%.0f"));
    m_axisY->setLabelFormat(QStringLiteral("%g"));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    // m_axisYRight stays null otherwise, and a series index at or past m_leftCount can only exist
    // when it was made here.
    if (!rightSeries.isEmpty()) {
        m_axisYRight = new QValueAxis;
        m_axisYRight->setTitleText(rightTitle);
        m_axisYRight->setLabelFormat(QStringLiteral("%.0f"));
        // Dynamic ticks anchored at 0 let fitAxes set the interval to the CountAxis step, so ticks
        // fall on 0, step, 2 × step and so on.
        m_axisYRight->setTickType(QValueAxis::TicksDynamic);
        m_axisYRight->setTickAnchor(0);
        m_chart->addAxis(m_axisYRight, Qt::AlignRight);
    }
    for (int i = 0; i < m_names.size(); ++i) {
        auto *series = new QLineSeries;
        series->setName(m_names.at(i));
        series->setPointsVisible(true);
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        // Indexes below m_leftCount go on the left axis, the rest on the right.
        series->attachAxis(i < m_leftCount ? m_axisY : m_axisYRight);
        m_series.append(series);
    }
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(460, 230);

    m_actCopyCsv->setObjectName(QStringLiteral("actCopyCsv"));
    // The context-menu action and the button both end in copyCsv.
    connect(m_actCopyCsv, &QAction::triggered, this, &SeriesPlot::copyCsv);
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_view->addAction(m_actCopyCsv);
    m_cmdCopyCsv->setObjectName(QStringLiteral("cmdCopyCsv"));
    m_cmdCopyCsv->setToolTip(QStringLiteral("Copy the plotted numbers to the clipboard as CSV"));
    connect(m_cmdCopyCsv, &QPushButton::clicked, this, &SeriesPlot::copyCsv);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdCopyCsv);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    // Fits the empty axes, so a plot shows a sensible range before any data arrives.
    fitAxes();
}

void SeriesPlot::append(int series, const QPointF &point)
{
    // Each added point re-fits every axis, which rescans all series.
    m_series.at(series)->append(point);
    fitAxes();
}

void SeriesPlot::setPoints(int series, const QList<QPointF> &points)
{
    // replace() swaps the whole point list in one step.
    m_series.at(series)->replace(points);
    fitAxes();
}

QList<QPointF> SeriesPlot::points(int series) const
{
    return m_series.at(series)->points();
}

void SeriesPlot::clear()
{
    for (QLineSeries *series : m_series)
        series->clear();
    fitAxes();
}

// Range.take() starts min and max from the first value and widens them after it; `any` tells an
// empty range from one at 0.
void SeriesPlot::fitAxes()
{
    // Each vertical axis fits its own series; the time axis fits them all.
    struct Range
    {
        bool any = false;
        double min = 0, max = 0;
        void take(double v)
        {
            min = any ? qMin(min, v) : v;
            max = any ? qMax(max, v) : v;
            any = true;
        }
    };
    Range x, left, right;
    for (int i = 0; i < m_series.size(); ++i) {
        const QList<QPointF> points = m_series.at(i)->points();
        for (const QPointF &p : points) {
            x.take(p.x());
            (i < m_leftCount ? left : right).take(p.y());
        }
    }
    // With no points at all the range is 0 to 2 × (ticks − 1): 5 ticks give 0 to 8.
    if (!x.any)
        m_axisX->setRange(0, 2 * (m_axisX->tickCount() - 1)); // whole seconds under the ticks, as below
    else {
        // Whole seconds under every tick: a span shorter than the ticks would print "0 0 1 1".
        m_axisX->setRange(x.min, qMax(x.max, x.min + m_axisX->tickCount() - 1));
        // Example: x from 3 to 4 with 5 ticks is widened to 3 to 7 before applyNiceNumbers rounds
        // the ends.
        m_axisX->applyNiceNumbers();
    }
    const auto fit = [](QValueAxis *axis, const Range &r) {
        if (!axis)
            return;
        if (!r.any) {
            axis->setRange(0, 1);
            return;
        }
        // pad is the largest of a tenth of the span, 5% of the top's size and 0.5, so min stays
        // below max even when all points are equal: a flat 100 gets 95 to 105, a flat 0 gets −0.5
        // to 0.5.
        const double pad = qMax((r.max - r.min) * 0.1, qMax(qAbs(r.max) * 0.05, 0.5));
        axis->setRange(r.min - pad, r.max + pad);
        axis->applyNiceNumbers();
    };
    fit(m_axisY, left);
    if (m_axisYRight) {
        // The right axis ignores its data's minimum and always starts at 0; with no right-hand
        // points it gets countAxis(0), 0 to 1 in steps of 1.
        const CountAxis counts = countAxis(right.any ? right.max : 0);
        m_axisYRight->setRange(0, counts.max);
        m_axisYRight->setTickInterval(counts.step);
    }
}

QString SeriesPlot::csv() const
{
    // std::map sorts rows by x and merges points of different series at the same x into one row;
    // two points of one series at the same x leave the later y.
    std::map<double, QStringList> rows; // x -> one cell per series
    for (int s = 0; s < m_series.size(); ++s) {
        const QList<QPointF> points = m_series.at(s)->points();
        for (const QPointF &p : points) {
            QStringList &row = rows[p.x()];
            // A new row starts with one empty cell per series, so a series without a point at this
            // x leaves an empty field.
            if (row.isEmpty())
                row = QStringList(m_series.size(), QString());
            row[s] = number(p.y());
        }
    }
    // Titles and names are quoted as needed; numbers never need it, since they hold no comma.
    QStringList header{csvField(m_xTitle)};
    for (const QString &name : m_names)
        header << csvField(name);
    QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    // Each row is x, then one cell per series: "2,0.5,,3" when the second of three series has no
    // point at x = 2.
    for (const auto &[x, cells] : rows)
        text += number(x) + QLatin1Char(',') + cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    return text;
}

void SeriesPlot::copyCsv() const
{
    // Replaces whatever text the clipboard held.
    QApplication::clipboard()->setText(csv());
}

} // namespace widgets
