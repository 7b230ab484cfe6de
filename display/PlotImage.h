// The plot control: shows its raster unscaled and reports mouse moves over it.
// A right click that does not move asks for the context menu; a right drag
// reads out like any other.
#pragma once

#include "Levels.h"

#include <QImage>
#include <QWidget>

#include <optional>

class PlotImage : public QWidget {
    Q_OBJECT
public:
    explicit PlotImage(QWidget* parent = nullptr);

    // Fills the raster with the background; the control repaints from it
    // once control returns to the event loop.
    void Clear();
    // Clears the raster and draws the bars of `levels`.
    void ShowLevels(const Levels& levels);
    // Shows `picture` (a raster of the control's size) in place of the raster's pixels.
    void ShowPicture(const QImage& picture);

    // What the control shows. The raster is created at the control's size
    // on first use and keeps its pixels from then on.
    const QImage& Canvas();

signals:
    // A mouse move in the control's coordinates, with or without a button
    // held. While a button is held the mouse stays captured and positions
    // outside the control are reported too.
    void MouseMoved(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage& Raster();

    QImage raster_;
    // Where the right button went down, until the pointer leaves that place.
    std::optional<QPoint> rightPressAt_;
    bool askingForMenu_ = false;  // the menu event sent on a right click's release
};
