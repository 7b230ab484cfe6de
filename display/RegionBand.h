// The regions control: shows the regions band under the entropy profile,
// names the region under the pointer, and selects one by a click.
#pragma once

#include "Regions.h"

#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

class RegionBand : public QWidget {
    Q_OBJECT
public:
    explicit RegionBand(QWidget* parent = nullptr);

    // Draws `regions`, which cover the profile's bytes in order; none: an
    // empty band.
    void ShowRegions(std::vector<Region> regions);
    const std::vector<Region>& Regions() const { return regions_; }

    const QImage& Canvas() const { return image_; }

signals:
    // The pointer is over region `index`.
    void RegionPointed(std::size_t index);
    // Region `index` was clicked.
    void RegionClicked(std::size_t index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::optional<std::size_t> RegionAt(int x) const;

    std::vector<Region> regions_;
    std::uint64_t length_ = 0;  // the bytes they cover
    QImage image_;
};
