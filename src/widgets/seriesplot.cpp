#include "widgets/seriesplot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <map>

namespace widgets {

namespace {

// CSV is read by other programs: a dot for decimals and no thousands separators, whatever the locale.
QString number(double value)
{
    return QString::number(value, 'g', 12);
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

SeriesPlot::SeriesPlot(const QString &xTitle, const QString &yTitle, const QStringList &seriesNames, QWidget *parent)
    : QWidget(parent)
    , m_names(seriesNames)
    , m_xTitle(xTitle)
    , m_chart(new QChart)
    , m_view(new QChartView(m_chart, this))
    , m_axisX(new QValueAxis)
    , m_axisY(new QValueAxis)
    , m_actCopyCsv(new QAction(QStringLiteral("Copy data as CSV"), this))
    , m_cmdCopyCsv(new QPushButton(QStringLiteral("Copy CSV"), this))
{
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_axisX->setTitleText(xTitle);
    m_axisY->setTitleText(yTitle);
    m_axisX->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    for (const QString &name : seriesNames) {
        auto *series = new QLineSeries;
        series->setName(name);
        series->setPointsVisible(true);
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
        m_series.append(series);
    }
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(420, 220);

    m_actCopyCsv->setObjectName(QStringLiteral("actCopyCsv"));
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
    fitAxes();
}

void SeriesPlot::append(int series, const QPointF &point)
{
    m_series.at(series)->append(point);
    fitAxes();
}

void SeriesPlot::setPoints(int series, const QList<QPointF> &points)
{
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

void SeriesPlot::fitAxes()
{
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (QLineSeries *series : m_series) {
        const QList<QPointF> points = series->points();
        for (const QPointF &p : points) {
            if (!any) {
                minX = maxX = p.x();
                minY = maxY = p.y();
                any = true;
            }
            minX = qMin(minX, p.x());
            maxX = qMax(maxX, p.x());
            minY = qMin(minY, p.y());
            maxY = qMax(maxY, p.y());
        }
        // Only the series that have something to show are named in the legend.
        const auto markers = m_chart->legend()->markers(series);
        for (QLegendMarker *marker : markers)
            marker->setVisible(!points.isEmpty());
    }
    if (!any) {
        m_axisX->setRange(0, 10);
        m_axisY->setRange(0, 1);
        return;
    }
    if (maxX - minX < 1)
        maxX = minX + 1;
    const double pad = qMax((maxY - minY) * 0.1, qMax(qAbs(maxY) * 0.05, 0.5));
    m_axisX->setRange(minX, maxX);
    m_axisY->setRange(minY - pad, maxY + pad);
    m_axisY->applyNiceNumbers();
}

QString SeriesPlot::csv() const
{
    std::map<double, QStringList> rows; // x -> one cell per series
    for (int s = 0; s < m_series.size(); ++s) {
        const QList<QPointF> points = m_series.at(s)->points();
        for (const QPointF &p : points) {
            QStringList &row = rows[p.x()];
            if (row.isEmpty())
                row = QStringList(m_series.size(), QString());
            row[s] = number(p.y());
        }
    }
    QStringList header{csvField(m_xTitle)};
    for (const QString &name : m_names)
        header << csvField(name);
    QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const auto &[x, cells] : rows)
        text += number(x) + QLatin1Char(',') + cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    return text;
}

void SeriesPlot::copyCsv() const
{
    QApplication::clipboard()->setText(csv());
}

} // namespace widgets
