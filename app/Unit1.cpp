#include "Unit1.h"

#include "ErrorBox.h"
#include "FileNames.h"
#include "JobRunner.h"
#include "PlotImage.h"
#include "SpectrumPlot.h"
#include "TallyAlong.h"
#include "Texts.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <algorithm>

TForm1* Form1 = nullptr;

namespace {

// A label as wide as its text, its left and top kept.
void SetAutoSizeCaption(QLabel* label, const QString& caption)
{
    label->setText(caption);
    label->resize(label->fontMetrics().horizontalAdvance(caption), label->height());
}

QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry, const QString& toolTip)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    edit->setToolTip(toolTip);
    return edit;
}

// The design's texts fit their fields in a narrow sans, such as Liberation
// Sans, which the package depends on. Where the system gives a wider one
// instead (DejaVu Sans, where no narrow sans is there or it is hidden), the
// form's font is narrowed, its height kept, until every label's text fits:
// "Площадь функци" would read as another word.
void NarrowFontToFitLabels(QWidget* form)
{
    const QList<QLabel*> labels = form->findChildren<QLabel*>();
    QFont font = form->font();
    const auto fits = [&labels](const QFont& candidate) {
        const QFontMetrics metrics(candidate);
        return std::ranges::all_of(labels, [&metrics](const QLabel* label) {
            return metrics.horizontalAdvance(label->text().trimmed()) <= label->contentsRect().width();
        });
    };
    for (int stretch = 99; !fits(font) && stretch >= QFont::ExtraCondensed; --stretch)
        font.setStretch(stretch);
    form->setFont(font);
}

}  // namespace

void TShape::paintEvent(QPaintEvent*)
{
    // Without an outline, a shape fills all but its right column and bottom row.
    QPainter(this).fillRect(0, 0, width() - 1, height() - 1, fill_);
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      Opn(this)
{
    setObjectName("Form1");
    setWindowTitle("Orvandel by Kestrin");
    setWindowIconText(ApplicationTitle);  // what panels name the program by
    QIcon icon(":/icons/MAINICON-16.xpm");
    icon.addFile(":/icons/MAINICON-32.xpm");
    setWindowIcon(icon);
    // Where the font is missing, one with the same metrics keeps the texts
    // inside their fields; failing those, the system's sans.
    QFont::insertSubstitutions("MS Sans Serif", {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Arial"});
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    move(192, 107);
    resize(290, 181);

    Shape1 = new TShape(this, ToQColor(PlotBackColor));
    Shape1->setObjectName("Shape1");
    Shape1->setGeometry(15, 15, 259, 103);

    Image1 = new PlotImage(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(16, 16, 256, 100);
    Image1->setToolTip("Относительная зависимость количества встречающихся байт в исследуемом файле "
                       "от их номинала");

    Label1 = MakeLabel(this, "Label1", {16, 160, 99, 13}, "Площадь функции: ");
    Label2 = MakeLabel(this, "Label2", {120, 160, 14, 13}, {});
    SetAutoSizeCaption(Label2, "0%");
    Label3 = MakeLabel(this, "Label3", {172, 152, 100, 13}, "kestrin.example");
    Label4 = MakeLabel(this, "Label4", {184, 166, 76, 13}, "orv.example");

    Button1 = new QPushButton("do It !", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(208, 128, 60, 21);
    Button1->installEventFilter(this);  // Enter clicks it, as Space does
    Edit1 = MakeEdit(this, "Edit1", {16, 128, 41, 21}, "Номер (номинал) байта");
    Edit2 = MakeEdit(this, "Edit2", {72, 128, 41, 21},
                     "Уровень от 0 до 100% встречаемости байта в файле");
    CheckBox1 = new QCheckBox("Log", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(140, 130, 41, 17);
    CheckBox1->setToolTip("Распределение в логарифмическом масштабе");
    NarrowFontToFitLabels(this);
    SetAutoSizeCaption(Label2, Label2->text());  // in the font it now has

    setAcceptDrops(true);
    tally_ = new JobRunner(this);  // owned by the form

    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, CheckBox1);

    ChooseFile = [this]() -> std::optional<std::filesystem::path> {
        if (!Opn.Execute())
            return std::nullopt;
        return FileSystemPath(Opn.FileName);
    };

    // Every handler's error goes to the application's error box.
    const auto handle = [this](void (TForm1::*handler)()) {
        return [this, handler] { HandleExceptions(this, [&] { (this->*handler)(); }); };
    };
    connect(Button1, &QPushButton::clicked, this, handle(&TForm1::Button1Click));
    connect(CheckBox1, &QCheckBox::clicked, this, handle(&TForm1::CheckBox1Click));  // user clicks only
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { emit ScaleChanged(Scale()); });
    connect(Image1, &PlotImage::MouseMoved, this, &TForm1::Image1MouseMove);
    // Shift+F10 asks the control with the focus for its menu, as the Menu key does.
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this), &QShortcut::activated, this, [this] {
        QWidget* target = focusWidget() ? focusWidget() : this;
        const QRect cursor = target->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint at = cursor.isValid() ? cursor.center() : target->rect().center();
        QContextMenuEvent ask(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
        QCoreApplication::sendEvent(target, &ask);
    });

    FormCreate();
}

void TForm1::FormCreate()
{
    Image1->Clear();
}

void TForm1::Button1Click()
{
    ClearCounts(byteCounts_);
    Image1->Clear();
    const std::optional<std::filesystem::path> path = ChooseFile();
    if (!path)
        return;
    TallyAndShow(*path);
}

void TForm1::OpenFile(const std::filesystem::path& path)
{
    if (tally_->Running())
        return;
    HandleExceptions(this, [&] {
        ClearCounts(byteCounts_);
        Image1->Clear();
        Opn.FileName = DialogName(path);
        TallyAndShow(path);
    });
}

// A cancelled tally leaves the counts zero and the plot blank, as a
// cancelled dialog does.
void TForm1::TallyAndShow(const std::filesystem::path& path)
{
    const std::optional<ByteCounts> counts = tally_->Run(
        DisplayName(path), [path](TallyControl& control) { return TallyWholeFile(path, &control); });
    if (!counts)
        return;
    AddCounts(byteCounts_, *counts);
    RecomputeAndRedraw();
    emit Analysed(path, byteCounts_);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Button1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button1->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!tally_->Running() && !urls.isEmpty() && urls.constFirst().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (tally_->Running() || urls.isEmpty() || !urls.constFirst().isLocalFile())
        return;
    event->acceptProposedAction();
    // Not inside the drop: the file manager waits for the drop to finish.
    QTimer::singleShot(0, this, [this, path = DroppedPath(urls.constFirst())] { OpenFile(path); });
}

void TForm1::CheckBox1Click()
{
    RecomputeAndRedraw();
}

void TForm1::Image1MouseMove(int x, int y)
{
    const PlotReadoutText readout = PlotReadout(x, y, Image1->height());
    Edit1->setText(readout.byteValue);
    Edit2->setText(readout.level);
    if (x >= 0 && x <= 255)  // a held button drags the pointer beyond the plot
        emit ByteUnderPointer(x);
}

ScaleMode TForm1::Scale() const
{
    return CheckBox1->isChecked() ? ScaleMode::Logarithmic : ScaleMode::Linear;
}

void TForm1::RecomputeAndRedraw()
{
    ComputeLevels(byteCounts_, Scale(), levels_);
    SetAutoSizeCaption(Label2, QString::fromStdString(MeanLevelText(levels_)));
    Image1->ShowLevels(levels_);
}
