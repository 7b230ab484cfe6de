/*
 * Holds the regions, the bytes they span and their finished raster, which ShowRegions replaces
 * together. Pointer events look up the region by column and pass on its index.
 */
#include "RegionBand.h"

#include "RegionPlot.h"

#include <QMouseEvent>
#include <QPainter>

RegionBand::RegionBand(QWidget* parent) : QWidget(parent)
{
    setFixedSize(ProfileWidth, RegionBandHeight);
    setMouseTracking(true);  // the region is named with no button held
    setCursor(Qt::PointingHandCursor);  // a click selects
    ShowRegions({});
}

void RegionBand::ShowRegions(std::vector<Region> regions)
{
    regions_ = std::move(regions);
    // Measured from the first region's start, which need not be 0: regions from byte 4096 to 12288
    // give 8192. RegionAtColumn adds that start back.
    length_ = regions_.empty() ? 0 : regions_.back().range.End() - regions_.front().range.offset;
    image_ = RenderRegions(regions_, length_);
    update();
}

std::optional<std::size_t> RegionBand::RegionAt(int x) const
{
    return RegionAtColumn(regions_, length_, x);
}

void RegionBand::paintEvent(QPaintEvent*)
{
    QPainter(this).drawImage(0, 0, image_);
}

void RegionBand::mouseMoveEvent(QMouseEvent* event)
{
    if (const std::optional<std::size_t> region = RegionAt(event->position().toPoint().x()))
        emit RegionPointed(*region);
}

void RegionBand::mousePressEvent(QMouseEvent* event)
{
    // Empty when there are no regions, so a click on an empty band goes to the base class.
    const std::optional<std::size_t> region = RegionAt(event->position().toPoint().x());
    if (event->button() != Qt::LeftButton || !region)
        return QWidget::mousePressEvent(event);
    emit RegionClicked(*region);
}
