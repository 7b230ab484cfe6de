#include "PlotImage.h"

#include "SpectrumPlot.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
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

void PlotImage::ShowPicture(const QImage& picture)
{
    Raster() = picture.convertToFormat(QImage::Format_RGB32);
    update();
}

void PlotImage::paintEvent(QPaintEvent*)
{
    if (!raster_.isNull())
        QPainter(this).drawImage(0, 0, raster_);
}

void PlotImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        rightPressAt_ = event->position().toPoint();
    else
        rightPressAt_.reset();  // a second button makes it a drag
    QWidget::mousePressEvent(event);
}

void PlotImage::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (rightPressAt_ && at != *rightPressAt_)
        rightPressAt_.reset();
    emit MouseMoved(at.x(), at.y());
}

void PlotImage::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const bool click = event->button() == Qt::RightButton && rightPressAt_ == at;
    rightPressAt_.reset();
    QWidget::mouseReleaseEvent(event);
    if (!click)
        return;
    // Ignored here, the event goes up to the widgets that hold the menu.
    askingForMenu_ = true;
    QContextMenuEvent ask(QContextMenuEvent::Mouse, at, event->globalPosition().toPoint(), event->modifiers());
    QCoreApplication::sendEvent(this, &ask);
    askingForMenu_ = false;
}

// The system asks for the menu when the right button goes down (or, on some,
// comes up): a menu open then would take the mouse from a drag. The mouse's
// own requests wait for the release; the keyboard's go through.
void PlotImage::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Mouse && !askingForMenu_)
        event->accept();
    else
        event->ignore();
}
