// The profile control: shows the entropy profile raster, reports the pointer
// over it, and selects a range of the file by a drag across it.
#pragma once

#include "EntropyProfile.h"

#include <QImage>
#include <QWidget>

#include <optional>

class ProfileImage : public QWidget {
    Q_OBJECT
public:
    explicit ProfileImage(QWidget* parent = nullptr);

    // Draws `profile`, with no selection.
    void ShowProfile(EntropyProfile profile);
    // No profile: the background and the thresholds alone.
    void Clear();
    const EntropyProfile& Profile() const { return profile_; }

    // The bytes selected, whole windows; nothing until a drag or a click.
    std::optional<ByteRange> Selection() const { return selection_; }
    void Select(std::optional<ByteRange> range);

    // What the control shows: the profile with the selection inverted.
    const QImage& Canvas() const { return shown_; }

signals:
    // A mouse move in the control's coordinates, with or without a button held.
    void MouseMoved(int x, int y);
    // The selection changed, by a drag or a click on the plot.
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DragTo(int x);
    void Redraw();

    EntropyProfile profile_;
    QImage plot_;   // the profile alone
    QImage shown_;  // with the selection marked
    std::optional<ByteRange> selection_;
    std::optional<int> dragFrom_;  // the column a drag started on
};
