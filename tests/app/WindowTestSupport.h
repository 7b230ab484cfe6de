// What the window's tests share: a shown main window, files to analyse, the
// pictures to expect, and answering modal dialogs.
#pragma once

#include "ErrorBox.h"
#include "MainWindow.h"
#include "PlotImage.h"
#include "QtPrinters.h"
#include "SpectrumPlot.h"
#include "StatisticsController.h"
#include "Texts.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

// Runs `inspect` on the next modal widget once it is up; `inspect` must
// close it, or the test fails and the widget is closed here.
inline void WhenModalShows(std::function<void(QWidget*)> inspect)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            inspect(modal);
            if (modal->isVisible()) {
                ADD_FAILURE() << modal->metaObject()->className() << " left open";
                modal->close();
            }
        }
    });
    timer->start();
}

// Runs `inspect` on the progress dialog of a tally in `window` once it is up.
inline void WhenProgressShows(QWidget* window, std::function<void(QProgressDialog*)> inspect)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, window, inspect] {
        auto* dialog = window->findChild<QProgressDialog*>();
        if (dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            inspect(dialog);
        }
    });
    timer->start();
}

struct ShownBox {
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    Qt::TextFormat format = Qt::AutoText;
};

// Answers the next error box with OK and tells what it showed.
inline std::shared_ptr<ShownBox> AnswerErrorBox()
{
    auto box = std::make_shared<ShownBox>();
    WhenModalShows([box](QWidget* modal) {
        auto* message = qobject_cast<QMessageBox*>(modal);
        if (!message) {
            modal->close();
            return;
        }
        *box = {true, message->windowTitle(), message->text(), message->icon(),
                static_cast<int>(message->buttons().size()), message->textFormat()};
        message->button(QMessageBox::Ok)->click();
    });
    return box;
}

inline QImage PlotOf(const std::string& bytes, ScaleMode mode)
{
    ByteCounts counts{};
    for (unsigned char b : bytes)
        ++counts[b];
    Levels levels;
    ComputeLevels(counts, mode, levels);
    return RenderPlot(levels);
}

inline QImage BlankPlot()
{
    return PlotOf("", ScaleMode::Linear);
}

// Linear and log pictures and means differ: 64 'a', 8 'b', 1 'c' and 256 distinct values.
inline std::string Sample()
{
    std::string bytes(64, 'a');
    bytes += std::string(8, 'b') + "c";
    for (int v = 0; v < 256; ++v)
        bytes += static_cast<char>(v);
    return bytes;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationName(ApplicationTitle);
        dir_ = std::filesystem::temp_directory_path() / ("orvandel-window-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        form_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Clicks "do It !" with the dialog answered by `choice` (nothing: cancel).
    void Analyse(std::optional<std::filesystem::path> choice)
    {
        form_.ChooseFile = [choice] { return choice; };
        QTest::mouseClick(form_.Button1, Qt::LeftButton);
    }

    QImage Plot() { return form_.Image1->Canvas(); }
    StatisticsController& Controller() { return *form_.findChild<StatisticsController*>(); }

    // Answers the save dialog with `name`.
    void SaveAs(const QString& name)
    {
        Controller().ChooseSaveName = [name](const QString&, const QString&, const QString&) {
            return std::optional<QString>(name);
        };
    }

    // Runs the window's action named `text`, as its menu entry or shortcut does.
    void Trigger(const QString& text)
    {
        for (QAction* action : form_.actions())
            if (action->text() == text)
                return action->trigger();
        ADD_FAILURE() << "no action " << text.toStdString();
    }

    std::filesystem::path dir_;
    std::unique_ptr<TForm1> window_ = CreateForm1();  // as the program makes it
    TForm1& form_ = *window_;
};
