/*
 * Drives the plot widget in a real window: what it draws must equal RenderPlot's image, both in
 * its canvas and on screen, and mouse moves must arrive as plot coordinates.
 */
#include "PlotImage.h"
#include "SpectrumPlot.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PlotImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plot_.setGeometry(0, 0, PlotWidth, PlotHeight);
        plot_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot_));
    }

    PlotImage plot_;
};

TEST_F(PlotImageTest, ShowsLevelsAsTheExportsRenderThem)
{
    EXPECT_EQ(plot_.Canvas().size(), QSize(PlotWidth, PlotHeight));
    Levels levels{};
    levels[0] = 100;
    levels[3] = 40;
    levels[128] = 37;
    plot_.ShowLevels(levels);
    EXPECT_EQ(plot_.Canvas(), RenderPlot(levels));
    QCoreApplication::processEvents();
    // QImage's comparison also fails on differing formats, so the grabbed picture is first brought
    // to the canvas's format.
    const QImage shown = plot_.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, plot_.Canvas()) << "shown unscaled";

    plot_.Clear();
    EXPECT_EQ(plot_.Canvas(), RenderPlot(Levels{}));
}

TEST_F(PlotImageTest, ReportsMovesWithoutAButtonAndWhileCaptured)
{
    QSignalSpy moves(&plot_, &PlotImage::MouseMoved);
    EXPECT_TRUE(plot_.hasMouseTracking());

    QTest::mouseMove(&plot_, QPoint(10, 20));
    ASSERT_FALSE(moves.isEmpty());
    // Only the newest signal is compared, as the window may have reported other moves before it.
    EXPECT_EQ(moves.takeLast(), (QList<QVariant>{10, 20}));

    QTest::mousePress(&plot_, Qt::LeftButton, {}, QPoint(5, 5));
    // The held button keeps the mouse captured, so a point left of and below the plot still
    // arrives, with its coordinates not clamped.
    QTest::mouseMove(&plot_, QPoint(-3, 105));
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.takeLast(), (QList<QVariant>{-3, 105}));
    QTest::mouseRelease(&plot_, Qt::LeftButton, {}, QPoint(-3, 105));
}

}  // namespace
