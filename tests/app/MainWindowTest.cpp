/*
 * Checks the main window through its widgets: layout, starting state, icons, plot, readouts and
 * behaviour when a file cannot be read. An analysis test writes a file into the test's directory,
 * passes its path to Analyse() and compares Plot() and the labels with what PlotOf() or
 * BlankPlot() expects for the same bytes. Tests that meet a modal box arm AnswerErrorBox() or
 * WhenModalShows() first, since the call that opens the box does not return until it is answered.
 * A cancelled or failed analysis must leave a blank plot and zero counts but the old mean, and
 * several tests rely on that state.
 */
#include "TallyAlong.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>

namespace fs = std::filesystem;

namespace {

// One widget and what it must look like. The name is the Qt object name used for the lookup, and
// the geometry is relative to the widget's parent.
struct ControlCase {
    const char* name;
    // Compared with the meta-object's class name, so a subclass put in place of the named class
    // fails the test.
    const char* className;
    QRect geometry;
    const char* text;
    const char* toolTip;
};

TEST_F(MainWindowTest, ControlsAreLaidOutAsDesigned)
{
    const ControlCase cases[] = {
        {"Shape1", "TShape", {15, 15, 259, 103}, "", ""},
        {"Image1", "PlotImage", {16, 16, 256, 100}, "",
         "Относительная зависимость количества встречающихся байт в исследуемом файле от их номинала"},
        {"Label1", "QLabel", {16, 160, 99, 13}, "Площадь функции: ", ""},
        {"Label3", "QLabel", {172, 152, 100, 13}, "kestrin.example", ""},
        {"Label4", "QLabel", {184, 166, 76, 13}, "orv.example", ""},
        {"Button1", "QPushButton", {208, 128, 60, 21}, "do It !", ""},
        {"Edit1", "QLineEdit", {16, 128, 41, 21}, "", "Номер (номинал) байта"},
        {"Edit2", "QLineEdit", {72, 128, 41, 21}, "", "Уровень от 0 до 100% встречаемости байта в файле"},
        {"CheckBox1", "QCheckBox", {140, 130, 41, 17}, "Log", "Распределение в логарифмическом масштабе"},
    };
    // Done before the geometry is read, so a layout or an anchor that followed the window's size
    // would show up as a changed rectangle.
    form_.resize(600, 400);  // resizing moves nothing
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* control = form_.findChild<QWidget*>(c.name);
        // An assertion, not an expectation, because the lines below dereference the pointer.
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->metaObject()->className(), c.className);
        EXPECT_EQ(control->geometry(), c.geometry);
        EXPECT_EQ(control->toolTip(), QString(c.toolTip));
        // Only labels, buttons and line edits have a text to compare. For a control of another
        // kind the table's text is not looked at.
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), c.text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            EXPECT_EQ(button->text(), c.text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(edit->text(), c.text);
        }
    }
    // Label2 is as wide as its text.
    EXPECT_EQ(form_.Label2->pos(), QPoint(120, 160));
    // Label2 is left out of the table because its width depends on the font that the system
    // supplies, so only its position is a fixed number.
    EXPECT_EQ(form_.Label2->width(), form_.Label2->fontMetrics().horizontalAdvance("0%"));

    // The frame leaves a one-pixel band of the plot's colour around the plot.
    const QImage frame = form_.Shape1->grab().toImage();
    // Shape1 is 259 by 103 and starts one pixel up and left of the plot, so in its own coordinates
    // the plot covers (1, 1) to (256, 100). That makes (0, 0) and (257, 101) band pixels, while
    // (258, 102), the last pixel of the shape, must have another colour.
    EXPECT_EQ(frame.pixel(0, 0), ToQColor(PlotBackColor).rgb());
    EXPECT_EQ(frame.pixel(257, 101), ToQColor(PlotBackColor).rgb());
    EXPECT_NE(frame.pixel(258, 102), ToQColor(PlotBackColor).rgb());
}

// Each text has room in its field as the style lays the control out, in
// whatever font the system gives: ctest runs this again where fontconfig
// knows DejaVu Sans alone (ORVANDEL_EXPECT_FONT names the family it must
// give), as a system without the narrow font the package depends on.
TEST_F(MainWindowTest, TextsFitTheirFields)
{
    // Without the variable the test runs with whatever font is found and checks only the widths.
    if (const QByteArray family = qgetenv("ORVANDEL_EXPECT_FONT"); !family.isEmpty()) {
        // QFontInfo gives the family that was really matched, whereas QFont::family() would only
        // repeat the name that was asked for.
        ASSERT_EQ(QFontInfo(form_.font()).family(), QString(family));
    }
    for (const QWidget* control : form_.findChildren<QWidget*>()) {
        SCOPED_TRACE(control->objectName().toStdString());
        QString text;
        int room = 0;
        QStyleOptionButton option;
        // Copies the widget's rectangle, state and font metrics into the option, which the style
        // needs to work out the room inside the control.
        option.initFrom(control);
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            text = label->text();
            // The contents rectangle leaves out the label's frame and margins, which text cannot
            // use.
            room = label->contentsRect().width();
        } else if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
            text = option.text = box->text();
            // The style takes the indicator and its spacing off the width, so this is less than
            // the 41 pixels of the whole check box.
            room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            text = option.text = button->text();
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        } else {
            // Widgets without a fixed text of their own, such as the line edits and the plot, have
            // nothing to measure.
            continue;
        }
        // Trimmed because a space at the end, as in Label1's text, may run past the edge without
        // anything visible being cut.
        EXPECT_LE(control->fontMetrics().horizontalAdvance(text.trimmed()), room) << text.toStdString();
    }
}

TEST_F(MainWindowTest, TabOrderRunsButtonEditsCheckBox)
{
    form_.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, and the loop
    // below sends its keys to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    form_.Button1->setFocus();
    // The fourth Tab must come back to Button1, which shows that no other widget takes part in the
    // cycle.
    const QWidget* expected[] = {form_.Edit1, form_.Edit2, form_.CheckBox1, form_.Button1};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, StartsBlankWithItsCaptionFontAndIcon)
{
    EXPECT_EQ(form_.windowTitle(), "Orvandel by Kestrin");
    EXPECT_EQ(form_.windowIconText(), "Orvandel");
    EXPECT_EQ(form_.pos(), QPoint(192, 107));
    EXPECT_EQ(form_.size(), QSize(290, 181));
    const Qt::WindowFlags flags = form_.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // This is the family asked for. The system may put another in its place, which is why
    // TextsFitTheirFields measures the real one.
    EXPECT_EQ(form_.font().family(), "MS Sans Serif");
    EXPECT_EQ(form_.font().pixelSize(), 11);
    // The lists are compared in order, so the 16-pixel picture has to come first.
    EXPECT_EQ(form_.windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));

    EXPECT_EQ(Plot(), BlankPlot());
    EXPECT_EQ(form_.Label2->text(), "0%");
    EXPECT_TRUE(form_.Edit1->text().isEmpty());
    EXPECT_TRUE(form_.Edit2->text().isEmpty());
    EXPECT_FALSE(form_.CheckBox1->isChecked());
}

// The icon theme's PNGs are drawn from SVGs at build time; the two sizes the
// window has must be its very pixels, so that a menu and a task bar show one
// picture. Only where there is an icon theme.
#ifdef ORVANDEL_THEME_ICONS
TEST_F(MainWindowTest, ThemeIconsAreTheWindowIconPixelForPixel)
{
    for (const int size : {16, 32}) {
        SCOPED_TRACE(size);
        // Both places marked %1 take the same number, so 16 gives a path ending in
        // "/16x16/orvandel.png". The macro must be a string literal, as it is joined to the rest
        // at compile time.
        const QString png = QStringLiteral(ORVANDEL_THEME_ICONS "/%1x%1/orvandel.png").arg(size);
        const QImage theme(png);
        ASSERT_FALSE(theme.isNull()) << png.toStdString();
        const QImage window = form_.windowIcon().pixmap(size, size).toImage();
        // QImage's comparison also looks at the format, so both sides are brought to one format
        // before the pixels are compared.
        EXPECT_EQ(theme.convertToFormat(QImage::Format_ARGB32), window.convertToFormat(QImage::Format_ARGB32));
    }
}

// Every size the theme installs is drawn on its own pixel grid: each pixel is
// transparent or one of the icon's colours at full strength, never a blend
// of an edge across two pixels; and the ground around the picture shows
// whatever lies beneath.
TEST_F(MainWindowTest, ThemeIconsAreCrispOnATransparentGround)
{
    // qRgb() sets alpha to 255, so these values match only fully opaque pixels.
    const QList<QRgb> colours = {qRgb(0, 0, 0), qRgb(0x89, 0x8a, 0xa2), qRgb(0x68, 0x20, 0x05)};
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QString png = QStringLiteral(ORVANDEL_THEME_ICONS "/%1x%1/orvandel.png").arg(size);
        const QImage icon = QImage(png).convertToFormat(QImage::Format_ARGB32);
        // A file that is missing or unreadable gives a null image of size 0 by 0 and stops here,
        // before pixels are read outside the image.
        ASSERT_EQ(icon.size(), QSize(size, size)) << png.toStdString();
        // Counted rather than reported one by one: a bad icon of 256 by 256 could otherwise print
        // 65536 failures.
        int blended = 0, foreign = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = icon.pixel(x, y);
                // A pixel with an alpha from 1 to 254 is blended. An opaque one outside the three
                // colours is foreign, and a fully transparent one passes whatever colour it
                // carries.
                if (qAlpha(pixel) != 0 && qAlpha(pixel) != 255)
                    ++blended;
                else if (qAlpha(pixel) == 255 && !colours.contains(pixel))
                    ++foreign;
            }
        EXPECT_EQ(blended, 0) << "pixels partly transparent";
        EXPECT_EQ(foreign, 0) << "pixels of a blended colour";
        // The four corners and the middles of the top and left edges stand for the ground around
        // the picture.
        for (const QPoint edge : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1),
                                  QPoint(size / 2, 0), QPoint(0, size / 2)})
            EXPECT_EQ(qAlpha(icon.pixel(edge)), 0) << edge.x() << "," << edge.y();
    }
}
#endif

// The sample, and a file that the window reads in several ranges on
// several threads, ending just past a range's border.
TEST_F(MainWindowTest, AnalysisDrawsTheFilesSpectrumAndMean)
{
    // Two whole ranges and 4097 bytes more, so the last range is a short one and a byte lost or
    // counted twice at a border changes the counts.
    std::string ranges(2 * AlongRangeSize + 4097, '\0');
    for (std::size_t i = 0; i < ranges.size(); ++i)
        ranges[i] = static_cast<char>((i * i) >> 13);
    for (const std::string& bytes : {Sample(), ranges}) {
        SCOPED_TRACE(bytes.size());
        Analyse(Write("sample", bytes));

        EXPECT_EQ(Plot(), PlotOf(bytes, ScaleMode::Linear));
        ByteCounts counts{};
        // Read as unsigned char because a plain char may be negative for bytes above 127 and would
        // index before the array.
        for (unsigned char b : bytes)
            ++counts[b];
        Levels levels;
        ComputeLevels(counts, ScaleMode::Linear, levels);
        EXPECT_EQ(form_.Label2->text().toStdString(), MeanLevelText(levels));
        // The plot and the mean are rounded views of the counts, so the exact numbers are compared
        // too.
        EXPECT_EQ(form_.Counts(), counts);

        QCoreApplication::processEvents();  // the window shows the new plot once the handler returns
        EXPECT_EQ(form_.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32), Plot());
    }
}

TEST_F(MainWindowTest, LogToggledTwiceReturnsToTheFirstPictureWithoutReadingAgain)
{
    const std::string bytes = Sample();
    const fs::path path = Write("sample", bytes);
    Analyse(path);
    const QImage linear = Plot();
    const QString linearMean = form_.Label2->text();
    // With the file gone, a click on Log that tried to read it again could not bring back either
    // picture.
    fs::remove(path);

    QTest::mouseClick(form_.CheckBox1, Qt::LeftButton);
    EXPECT_TRUE(form_.CheckBox1->isChecked());
    EXPECT_EQ(Plot(), PlotOf(bytes, ScaleMode::Logarithmic));
    // Shows that the click also recomputed the mean, so the equality after the second click is not
    // true by chance.
    EXPECT_NE(form_.Label2->text(), linearMean);

    QTest::mouseClick(form_.CheckBox1, Qt::LeftButton);
    EXPECT_EQ(Plot(), linear);
    EXPECT_EQ(form_.Label2->text(), linearMean);
}

TEST_F(MainWindowTest, OnlyAUsersClickOnLogRecomputes)
{
    Analyse(Write("sample", Sample()));
    const QImage linear = Plot();
    // setChecked() emits toggled() but not clicked(), so the picture must stay linear although the
    // box is now checked.
    form_.CheckBox1->setChecked(true);
    EXPECT_EQ(Plot(), linear);
}

TEST_F(MainWindowTest, LogBeforeAnyAnalysisKeepsThePlotBlank)
{
    // The click recomputes from counts that are all zero, which must give an empty plot and a mean
    // of 0% rather than a division by zero.
    QTest::mouseClick(form_.CheckBox1, Qt::LeftButton);
    EXPECT_EQ(Plot(), BlankPlot());
    EXPECT_EQ(form_.Label2->text(), "0%");
}

TEST_F(MainWindowTest, CancelAfterAnAnalysisBlanksThePlotAndKeepsTheMean)
{
    Analyse(Write("sample", Sample()));
    const QString mean = form_.Label2->text();
    ASSERT_NE(mean, "0%");
    // Fills the readouts, so that the checks below can tell that a cancel leaves them alone: x = 3
    // is byte 3, and y = 4 is level 100 - 4 = 96.
    form_.Image1->MouseMoved(3, 4);

    // An empty optional stands for a file dialog that was cancelled.
    Analyse(std::nullopt);
    EXPECT_EQ(Plot(), BlankPlot());
    EXPECT_EQ(form_.Counts(), ByteCounts{});
    EXPECT_EQ(form_.Label2->text(), mean);
    EXPECT_EQ(form_.Edit1->text(), "3");
    EXPECT_EQ(form_.Edit2->text(), "96");

    // The old mean lasts only until the next computation, which here works on the cleared counts.
    QTest::mouseClick(form_.CheckBox1, Qt::LeftButton);
    EXPECT_EQ(form_.Label2->text(), "0%");
}

// A path that fails and the message it must give. Both are functions of the test's directory, so
// the table's lambdas capture nothing.
struct FailureCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> file;
    std::function<QString(const fs::path& dir)> message;
};

TEST_F(MainWindowTest, FilesThatCannotBeReadAreShownInTheErrorBox)
{
    // The first three names do not exist, so opening fails. /proc/self/mem can be opened, but
    // address 0 is not mapped and the read gives an input/output error, which takes the other
    // message.
    const FailureCase cases[] = {
        {"missing file", [](const fs::path& dir) { return dir / "gone"; },
         [](const fs::path& dir) {
             return "Cannot open file \"" + QString::fromStdString((dir / "gone").string()) +
                    "\". No such file or directory.";
         }},
        {"name that looks like markup",
         [](const fs::path& dir) { return dir / "<b>bold</b>\nline\x1b[31m"; },
         [](const fs::path& dir) {
             // The newline and the escape character in the name must appear as the visible texts
             // \n and \x1b, while the tags stay as they are.
             return "Cannot open file \"" + QString::fromStdString((dir / "<b>bold</b>\\nline\\x1b[31m").string()) +
                    "\". No such file or directory.";
         }},
        {"name beyond ASCII", [](const fs::path& dir) { return dir / "Файл ✓"; },
         [](const fs::path& dir) {
             return "Cannot open file \"" + QString::fromStdString((dir / "Файл ✓").string()) +
                    "\". No such file or directory.";
         }},
        {"failed read", [](const fs::path&) { return fs::path("/proc/self/mem"); },
         [](const fs::path&) { return QString("Cannot read file \"/proc/self/mem\". Input/output error."); }},
    };
    // Gives the window a plot and a mean first, so that the blank plot after a failure is a change
    // and the kept mean is not just the starting 0%.
    Analyse(Write("sample", Sample()));
    const QString mean = form_.Label2->text();

    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Armed before Analyse(), which returns only once the box has been answered. What the box
        // showed is read from this object afterwards.
        const auto box = AnswerErrorBox();
        Analyse(c.file(dir_));
        ASSERT_TRUE(box->shown);
        EXPECT_EQ(box->title, "Orvandel");
        EXPECT_EQ(box->text, c.message(dir_));
        EXPECT_EQ(box->icon, QMessageBox::Critical);
        EXPECT_EQ(box->buttons, 1);
        // Under automatic detection Qt could take a name with tags for rich text and show it in
        // bold.
        EXPECT_EQ(box->format, Qt::PlainText);

        EXPECT_EQ(Plot(), BlankPlot());
        EXPECT_EQ(form_.Counts(), ByteCounts{});
        EXPECT_EQ(form_.Label2->text(), mean);
    }
    // The window goes on working.
    Analyse(Write("other", "xyz"));
    EXPECT_EQ(Plot(), PlotOf("xyz", ScaleMode::Linear));
}

TEST_F(MainWindowTest, ReadoutFollowsThePointerOverThePlot)
{
    const struct {
        QPoint at;
        const char* byteValue;
        const char* level;
    } corners[] = {{{0, 0}, "0", "100"}, {{255, 0}, "255", "100"}, {{0, 99}, "0", "1"}, {{255, 99}, "255", "1"}};
    // The byte value is x and the level is 100 - y. The lowest row, y = 99, gives 1, so a level of
    // 0 cannot be read off the plot.
    for (const auto& corner : corners) {
        // Through the window: QTest takes (0, 0) on a widget to mean its centre.
        QTest::mouseMove(&form_, form_.Image1->mapTo(&form_, corner.at));
        EXPECT_EQ(form_.Edit1->text(), corner.byteValue);
        EXPECT_EQ(form_.Edit2->text(), corner.level);
    }
}

TEST_F(MainWindowTest, RealDialogChoosesTheFileAndStartsOnItNextTime)
{
    const std::string bytes = Sample();
    const QString path = QString::fromStdString(Write("sample", bytes).string());
    QString startedOn;
    // The handler runs inside the dialog's own event loop, started by the click on Button1 below.
    // It has to be in place before that click.
    WhenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);  // a typed name need not exist
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // Type the name, as a user would, and press Enter.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(form_.Button1, Qt::LeftButton);
    EXPECT_EQ(Plot(), PlotOf(bytes, ScaleMode::Linear));

    WhenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // value(0) gives an empty string when nothing is selected, so the comparison below fails
        // cleanly instead of reading past an empty list.
        startedOn = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    QTest::mouseClick(form_.Button1, Qt::LeftButton);
    EXPECT_EQ(startedOn, path);
    EXPECT_EQ(Plot(), BlankPlot());
}

}  // namespace
