#include "CommandLine.h"
#include "TallyWatch.h"
#include "WindowTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Drops `urls` on the window as a file manager would.
void Drop(QWidget* window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QTest::qWait(20);  // the analysis runs once the drop has finished
}

TEST_F(MainWindowTest, CommandLineAndDropAnalyseLikeTheButton)
{
    const std::string bytes = Sample();
    const std::filesystem::path path = Write("sample", bytes);
    Analyse(path);
    const QImage byButton = Plot();
    const QString meanByButton = form_.Label2->text();
    ASSERT_EQ(byButton, PlotOf(bytes, ScaleMode::Linear));

    Analyse(std::nullopt);
    form_.OpenFile(path);  // what `orvandel FILE` runs once the window is up
    EXPECT_EQ(Plot(), byButton);
    EXPECT_EQ(form_.Label2->text(), meanByButton);
    EXPECT_EQ(form_.Opn.FileName, QString::fromStdString(path.string())) << "the dialog starts on it next time";

    Analyse(std::nullopt);
    Drop(&form_, {QUrl::fromLocalFile(QString::fromStdString(path.string())),
                  QUrl::fromLocalFile(QString::fromStdString(Write("second", "zz").string()))});
    EXPECT_EQ(Plot(), byButton);
    EXPECT_EQ(form_.Label2->text(), meanByButton);

    Drop(&form_, {QUrl("https://files.example/sample")});
    EXPECT_EQ(Plot(), byButton) << "what is not a local file is ignored";
}

TEST_F(MainWindowTest, FileFromCommandLineThatCannotBeOpenedGoesToTheErrorBox)
{
    const auto box = AnswerErrorBox();
    form_.OpenFile(dir_ / "gone");
    ASSERT_TRUE(box->shown);
    EXPECT_TRUE(box->text.startsWith("Cannot open file \"")) << box->text.toStdString();
    EXPECT_EQ(Plot(), BlankPlot());
}

struct CancelCase {
    const char* name;
    std::function<void(QProgressDialog*)> cancel;
};

TEST_F(MainWindowTest, LongTallyShowsProgressAndCancelsLikeTheDialog)
{
    const CancelCase cases[] = {
        {"Cancel button",
         [](QProgressDialog* dialog) {
             for (auto* button : dialog->findChildren<QPushButton*>())
                 if (button->text() == "Cancel")
                     button->click();
         }},
        {"Esc", [](QProgressDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
    };
    Analyse(Write("sample", Sample()));
    const QString mean = form_.Label2->text();
    form_.Image1->MouseMoved(7, 8);

    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString label;
        WhenModalShows([&](QWidget* modal) {
            auto* dialog = qobject_cast<QProgressDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            label = dialog->labelText();
            c.cancel(dialog);
        });
        Analyse("/dev/zero");  // never ends
        EXPECT_TRUE(label.startsWith("/dev/zero\n")) << label.toStdString();
        EXPECT_TRUE(label.contains(" MiB read")) << label.toStdString();

        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no message after a cancel";
        EXPECT_EQ(Plot(), BlankPlot());
        EXPECT_EQ(form_.Counts(), ByteCounts{});
        EXPECT_EQ(form_.Label2->text(), mean);
        EXPECT_EQ(form_.Edit1->text(), "7");
        EXPECT_EQ(form_.Edit2->text(), "92");
    }
}

TEST(TallyWatchTest, TellsTheBytesReadAndTheShareWhereTheSizeIsKnown)
{
    EXPECT_EQ(BytesReadText(0, std::nullopt), "0.0 MiB read");
    EXPECT_EQ(BytesReadText(3 << 19, std::nullopt), "1.5 MiB read");
    EXPECT_EQ(BytesReadText(std::uint64_t{1} << 30, std::uint64_t{4} << 30), "1024.0 MiB read (25 %)");
    EXPECT_EQ(BytesReadText(10, std::uint64_t{0}), "0.0 MiB read");
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    CommandLine::Action action;
    std::optional<std::string> file;
};

TEST(CommandLineTest, TakesAtMostOneFile)
{
    using Action = CommandLine::Action;
    const CommandLineCase cases[] = {
        {{"orvandel"}, Action::Run, std::nullopt},
        {{"orvandel", "disk.img"}, Action::Run, "disk.img"},
        {{"orvandel", "--", "-odd name"}, Action::Run, "-odd name"},
        {{"orvandel", "-"}, Action::Run, "-"},
        {{"orvandel", "bad\xff\xfe.bin"}, Action::Run, "bad\xff\xfe.bin"},
        {{"orvandel", "a", "b"}, Action::Usage, std::nullopt},
        {{"orvandel", "--bogus"}, Action::Usage, std::nullopt},
        {{"orvandel", "-x", "a"}, Action::Usage, std::nullopt},
        {{"orvandel", "--help"}, Action::Help, std::nullopt},
        {{"orvandel", "--version"}, Action::Version, std::nullopt},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const CommandLine command = ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.file, c.file ? std::optional<std::filesystem::path>(*c.file) : std::nullopt);
    }
}

TEST(CommandLineTest, BadArgumentsGiveTheUsageLineAndStatusTwo)
{
    for (const QStringList& arguments : {QStringList{"a", "b"}, QStringList{"--bogus"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        const QTemporaryDir runtime;  // else Qt warns on standard error that it lacks one
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        program.setProcessEnvironment(environment);
        program.start(ORVANDEL_PROGRAM, arguments);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 2);
        EXPECT_EQ(program.readAllStandardError(), "usage: orvandel [FILE]\n");
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
