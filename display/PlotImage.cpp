#include "PlotImage.h"

#include <QMouseEvent>
#include <QPainter>

PlotImage::PlotImage(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);  // the read-out follows the pointer with no button held
}

QImage& PlotImage::Canvas()
{
    if (raster_.isNull())
        raster_ = QImage(size(), QImage::Format_RGB32);
    update();
    return raster_;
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
