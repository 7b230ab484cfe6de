#include "PlotImage.h"

#include "SpectrumPlot.h"

#include <QMouseEvent>
#include <QPainter>

PlotImage::PlotImage(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);  // the read-out follows the pointer with no button held
}

QImage& PlotImage::Raster()
{
    if (raster_.isNull())
        raster_ = QImage(size(), QImage::Format_RGB32);
    return raster_;
}

const QImage& PlotImage::Canvas()
{
    return Raster();
}

void PlotImage::Clear()
{
    ClearPlot(Raster());
    update();
}

void PlotImage::ShowLevels(const Levels& levels)
{
    ClearPlot(Raster());
    DrawLevels(Raster(), levels);
    update();
}

void PlotImage::paintEvent(QPaintEvent*)
{
    if (!raster_.isNull())
        QPainter(this).drawImage(0, 0, raster_);
}

void PlotImage::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    emit MouseMoved(at.x(), at.y());
}
