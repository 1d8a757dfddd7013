// The Arrhenius chart of a temperature series: ln(e_t / T^2) against 1000 / T, each trap's
// points in its own colour with the error bars of its emission rate, and its fitted line.
#pragma once

#include <QWidget>

class Chart;
namespace kest { struct TemperatureSeries; }

class ArrheniusChart : public QWidget {
    Q_OBJECT
public:
    explicit ArrheniusChart(QWidget *parent = nullptr);

    // Draws the tracks of the series (and nothing for an empty one).
    void show(const kest::TemperatureSeries &series);
    void clear();
    // The chart's "Save image…", as its context menu offers it.
    void saveImage();

private:
    Chart *chart_;
};
