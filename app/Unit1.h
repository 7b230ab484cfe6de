// The main window: the plot, the analyse button, the scale check box, the
// read-out fields and the mean-level label, and the handlers that drive them.
#pragma once

#include "ByteTally.h"
#include "Levels.h"
#include "OpenDialog.h"

#include <QWidget>

#include <functional>
#include <optional>

class PlotImage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A rectangle filled with one colour and no outline.
class TShape : public QWidget {
    Q_OBJECT
public:
    TShape(QWidget* parent, QColor fill) : QWidget(parent), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    // Asks the user for the file to analyse; nothing when they cancel. Runs
    // Opn unless replaced (tests answer it without a dialog).
    std::function<std::optional<QString>()> ChooseFile;

    TShape* Shape1;
    PlotImage* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QPushButton* Button1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QCheckBox* CheckBox1;
    TOpenDialog Opn;

    // Analyses the file `name` as if it had been chosen in the dialog; its
    // errors go to the error box. For the command line and dropped files.
    void OpenFile(const QString& name);

    const ByteCounts& Counts() const { return byteCounts_; }

signals:
    // A tally of the file `name` ran to its end and is shown.
    void Analysed(const QString& name);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void Button1Click();
    void CheckBox1Click();
    void Image1MouseMove(int x, int y);
    void RecomputeAndRedraw();
    void TallyAndShow(const QString& name);

    // The counts of the file analysed last and the levels drawn from them.
    ByteCounts byteCounts_{};
    Levels levels_{};
};

extern TForm1* Form1;
