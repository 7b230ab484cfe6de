// The main window: the plot, the analyse button, the scale check box, the
// read-out fields and the mean-level label, and the handlers that drive them.
#pragma once

#include "ByteTally.h"
#include "Levels.h"
#include "OpenDialog.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class PlotImage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class JobRunner;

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
    std::function<std::optional<std::filesystem::path>()> ChooseFile;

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

    // Analyses the file at `path` as if it had been chosen in the dialog;
    // its errors go to the error box. For the command line and dropped files.
    void OpenFile(const std::filesystem::path& path);

    const ByteCounts& Counts() const { return byteCounts_; }
    // The scale "Log" chooses for the plot.
    ScaleMode Scale() const;

signals:
    // A tally of the file at `path` ran to its end and is shown.
    void Analysed(const std::filesystem::path& path, const ByteCounts& counts);
    // "Log" was checked or cleared, by a click or by the program.
    void ScaleChanged(ScaleMode mode);
    // The pointer is over the plot's column of byte `value`.
    void ByteUnderPointer(int value);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void Button1Click();
    void CheckBox1Click();
    void Image1MouseMove(int x, int y);
    void RecomputeAndRedraw();
    void TallyAndShow(const std::filesystem::path& path);

    // The counts of the file analysed last and the levels drawn from them.
    ByteCounts byteCounts_{};
    Levels levels_{};
    JobRunner* tally_;  // runs the tallies and cancels one when the window closes
};

extern TForm1* Form1;
