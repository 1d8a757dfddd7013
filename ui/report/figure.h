// A figure of the reports and of kest-batch's --plot: one chart, or several stacked one above
// the other, drawn by the program's Chart (ui/common/chart.h) as the windows draw theirs,
// and rendered without being shown, so that it works on the offscreen platform too.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class Chart;

// The files a figure is written as, chosen by the name's ending.
enum class PlotFormat { Png, Svg, Pdf };

// ".png", ".svg" or ".pdf" in any case; none for another ending.
std::optional<PlotFormat> plotFormatOf(const QString &path);

class Figure {
public:
    // A figure `width` pixels wide (at 96 per inch).
    explicit Figure(int width = 720);
    ~Figure();
    Figure(const Figure &) = delete;
    Figure &operator=(const Figure &) = delete;

    // A new panel of that height below the others, with the usual axes of a Chart.
    Chart &addPanel(int height);
    int panelCount() const { return static_cast<int>(panels_.size()); }
    Chart &panel(int index) const { return *panels_[static_cast<std::size_t>(index)]; }
    QSize size() const;

    // On white, `scale` times the pixels of size().
    QImage image(double scale = 1.0) const;
    // PNG at twice the pixels, and SVG and PDF as vector drawings of size() (a PDF page of
    // that size at 96 pixels per inch).
    QByteArray bytes(PlotFormat format) const;

private:
    void layOut() const;

    int width_;
    std::vector<std::unique_ptr<Chart>> panels_;
};
