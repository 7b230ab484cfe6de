// The plot control: shows its raster unscaled and reports mouse moves over it.
#pragma once

#include <QImage>
#include <QWidget>

class PlotImage : public QWidget {
    Q_OBJECT
public:
    explicit PlotImage(QWidget* parent = nullptr);

    // The raster to draw on. It is created at the control's size on first
    // use and keeps its pixels from then on; the control repaints from it
    // once control returns to the event loop.
    QImage& Canvas();

signals:
    // A mouse move in the control's coordinates, with or without a button
    // held. While a button is held the mouse stays captured and positions
    // outside the control are reported too.
    void MouseMoved(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage raster_;
};
