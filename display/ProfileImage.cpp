/*
 * Keeps two rasters, the plain profile and a copy with the selection inverted, so that a new
 * selection needs no new rendering of the profile. A left drag passes its columns through DragTo,
 * which widens them to whole windows. Painting copies the finished raster.
 */
#include "ProfileImage.h"

#include "ProfilePlot.h"

#include <QMouseEvent>
#include <QPainter>

ProfileImage::ProfileImage(QWidget* parent) : QWidget(parent)
{
    setFixedSize(ProfileWidth, ProfileHeight);
    setMouseTracking(true);  // the read-out follows the pointer with no button held
    setCursor(Qt::IBeamCursor);  // a drag selects, as in text
    Clear();
}

void ProfileImage::ShowProfile(EntropyProfile profile)
{
    profile_ = std::move(profile);
    plot_ = RenderProfile(profile_);
    // A range or a drag begun on the former profile would point at the wrong bytes of this one.
    selection_.reset();
    dragFrom_.reset();
    Redraw();
}

void ProfileImage::Clear()
{
    ShowProfile({});
}

void ProfileImage::Select(std::optional<ByteRange> range)
{
    selection_ = range;
    Redraw();
}

void ProfileImage::Redraw()
{
    shown_ = plot_;
    if (selection_)
        MarkSelection(shown_, profile_.Length(), *selection_);
    update();
}

void ProfileImage::paintEvent(QPaintEvent*)
{
    QPainter(this).drawImage(0, 0, shown_);
}

void ProfileImage::DragTo(int x)
{
    const ByteRange range = SelectionBytes(profile_, *dragFrom_, x);
    // Moves within the same windows leave the range equal, so listeners hear of real changes
    // alone. Select by itself emits nothing.
    if (selection_ == range)
        return;
    Select(range);
    emit SelectionChanged();
}

void ProfileImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || profile_.windows.empty())
        return QWidget::mousePressEvent(event);
    dragFrom_ = event->position().toPoint().x();
    DragTo(*dragFrom_);
}

void ProfileImage::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (dragFrom_ && (event->buttons() & Qt::LeftButton))
        DragTo(at.x());
    emit MouseMoved(at.x(), at.y());
}

void ProfileImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragFrom_ && event->button() == Qt::LeftButton) {
        DragTo(event->position().toPoint().x());
        dragFrom_.reset();
    }
    QWidget::mouseReleaseEvent(event);
}
