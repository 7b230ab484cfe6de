/*
 * Covers the ways a file reaches the window besides the button's dialog, the tallies that take
 * long or never end, and the program's command line. The window tests call OpenFile(), Drop() or
 * Analyse() and compare the plot with the one expected, often blanking it in between so that an
 * old picture cannot pass for a new one. Tests of long tallies arm WhenProgressShows() or a timer
 * before Analyse(), which runs events while it waits and returns when the tally ends or is
 * cancelled. The command line is tested twice: ParseCommandLine() directly, and the built program
 * as a separate process through RunProgram(), with its exit status and both output streams.
 */
#include "CommandLine.h"
#include "JobRunner.h"
#include "OpenDialog.h"
#include "StatisticsWindow.h"
#include "WindowTestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Drops `urls` on the window as a file manager would.
void Drop(QWidget* window, const QList<QUrl>& urls)
{
    // Both events only point at this object, so it has to outlive the two sendEvent() calls.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // A window that refuses the drag gets no drop, as with a real drag, so a refused list of URLs
    // leaves the window untouched.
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

    // Blanks the plot, so the equality that follows can only come from the new analysis.
    Analyse(std::nullopt);
    form_.OpenFile(path);  // what `orvandel FILE` runs once the window is up
    EXPECT_EQ(Plot(), byButton);
    EXPECT_EQ(form_.Label2->text(), meanByButton);
    EXPECT_EQ(form_.Opn.FileName, QString::fromStdString(path.string())) << "the dialog starts on it next time";

    Analyse(std::nullopt);
    // Two files are dropped and the plot must be that of the first. The second holds only "zz" and
    // would give quite another picture.
    Drop(&form_, {QUrl::fromLocalFile(QString::fromStdString(path.string())),
                  QUrl::fromLocalFile(QString::fromStdString(Write("second", "zz").string()))});
    EXPECT_EQ(Plot(), byButton);
    EXPECT_EQ(form_.Label2->text(), meanByButton);

    // The plot from the drop before must still stand, neither blanked nor replaced.
    Drop(&form_, {QUrl("https://files.example/sample")});
    EXPECT_EQ(Plot(), byButton) << "what is not a local file is ignored";
}

TEST_F(MainWindowTest, NamesThatAreNotUtf8ComeThroughWithTheirBytes)
{
    const std::string bytes = "spectrum";
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so a trip through QString could not
    // give them back and the file would not be found.
    const fs::path path = Write("bad\xff\xfe name.bin", bytes);

    // The first element is the program's name, as in argv, and is not taken for a file.
    const CommandLine command = ParseCommandLine({"orvandel", path.native()});
    ASSERT_EQ(command.file, std::optional<fs::path>(path));
    form_.OpenFile(*command.file);
    EXPECT_EQ(Plot(), PlotOf(bytes, ScaleMode::Linear)) << "from the command line";

    Analyse(std::nullopt);
    // Each byte is percent-encoded by itself, 0xff as %FF, so the URL carries the name exactly.
    // The slash is left out of the encoding because it separates the directories.
    Drop(&form_, {QUrl::fromEncoded("file://" + QByteArray::fromStdString(path.native()).toPercentEncoding("/"))});
    EXPECT_EQ(Plot(), PlotOf(bytes, ScaleMode::Linear)) << "dropped";

    Controller().ShowStatistics();
    // For display the two bytes are written out as \xff and \xfe, so the name can be read although
    // it is not text.
    EXPECT_TRUE(Controller().Window()->FileName->text().endsWith("/bad\\xff\\xfe name.bin"))
        << Controller().Window()->FileName->text().toStdString();
}

TEST_F(MainWindowTest, FileFromCommandLineThatCannotBeOpenedGoesToTheErrorBox)
{
    const auto box = AnswerErrorBox();
    // There is no dialog on this route, yet the error must reach the same box as in an analysis
    // started by the button.
    form_.OpenFile(dir_ / "gone");
    ASSERT_TRUE(box->shown);
    EXPECT_TRUE(box->text.startsWith("Cannot open file \"")) << box->text.toStdString();
    EXPECT_EQ(Plot(), BlankPlot());
}

// Sources that keep a tally going or waiting: the cancel must hand control
// back at once and leave nothing of the tally behind.
TEST_F(MainWindowTest, ACancelEndsATallyAtOnceWhateverItsSource)
{
    const auto clickCancel = [](QProgressDialog* dialog) {
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Cancel")
                button->click();
    };
    // No process opens this FIFO for writing, so a reader has nothing to read and no end of file
    // either.
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A pipe that delivered a little and went silent, its end held open.
    int silent[2];
    ASSERT_EQ(::pipe(silent), 0);
    // These four bytes are read at once. After them the reader waits, because the write end stays
    // open in this process and the pipe therefore has no end of file.
    ASSERT_EQ(::write(silent[1], "some", 4), 4);
    // Opening this path gives the read end of the same pipe, so an unnamed pipe can be passed to
    // the window as a file name.
    const fs::path silentPipe = "/proc/self/fd/" + std::to_string(silent[0]);
    // A regular file read in ranges on every core, which is long to read: 1 TiB, all of it a hole.
    const fs::path sparse = dir_ / "sparse";
    std::ofstream(sparse, std::ios::binary).close();
    // Only the size is set and no data is written, so the file takes almost no disk space. The
    // shift needs the wide type, as 1 << 40 does not fit in an int.
    fs::resize_file(sparse, std::uintmax_t{1} << 40);

    const struct {
        const char* name;
        fs::path source;
        std::function<void(QProgressDialog*)> cancel;
    } cases[] = {
        {"/dev/zero, Cancel button", "/dev/zero", clickCancel},
        {"/dev/zero, Esc", "/dev/zero", [](QProgressDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
        {"/dev/zero, a click on the main window, then Esc there", "/dev/zero", [this](QProgressDialog*) {
             // Sent to the native window rather than to a widget, so the click passes through Qt's
             // handling of window events, as a real one does.
             QTest::mouseClick(form_.windowHandle(), Qt::LeftButton, {}, form_.Edit1->geometry().center());
             form_.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&form_));
             QTest::keyClick(form_.windowHandle(), Qt::Key_Escape);  // to whatever has the focus there
         }},
        {"FIFO with no writer, dialog closed", fifo, [](QProgressDialog* dialog) { dialog->close(); }},
        {"silent pipe, Cancel button", silentPipe, clickCancel},
        {"regular file on every core, Cancel button", sparse, clickCancel},
    };
    const std::string sample = Sample();
    Analyse(Write("sample", sample));
    const QString mean = form_.Label2->text();
    // Sets the readouts to 7 and 100 - 8 = 92, which every cancel below must leave as they are.
    form_.Image1->MouseMoved(7, 8);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString label;
        QElapsedTimer sinceCancel;
        // Armed before Analyse(), since the progress dialog appears and is cancelled while that
        // call is still running.
        WhenProgressShows(&form_, [&](QProgressDialog* dialog) {
            label = dialog->labelText();
            // Keys go where the keyboard is: the dialog, once it is active.
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            // Started after the wait for the window, so only the time from the cancel until
            // Analyse() returns is measured.
            sinceCancel.start();
            c.cancel(dialog);
        });
        Analyse(c.source);
        EXPECT_LT(sinceCancel.elapsed(), 200) << "control comes back at once";
        // The label's first line is the source's path and the amount read follows after it.
        EXPECT_TRUE(label.startsWith(QString::fromStdString(c.source.string()) + "\n")) << label.toStdString();
        EXPECT_TRUE(label.contains(" MiB read")) << label.toStdString();

        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no message after a cancel";
        // The dialog must be destroyed and not merely hidden, or each cancelled tally would leave
        // one behind as a child of the window.
        EXPECT_EQ(form_.findChild<QProgressDialog*>(), nullptr);
        EXPECT_EQ(Plot(), BlankPlot());
        EXPECT_EQ(form_.Counts(), ByteCounts{});
        EXPECT_EQ(form_.Label2->text(), mean);
        EXPECT_EQ(form_.Edit1->text(), "7");
        EXPECT_EQ(form_.Edit2->text(), "92");
    }

    // What the silent pipe delivers after the cancel is never shown.
    ASSERT_EQ(::write(silent[1], "more", 4), 4);
    ::close(silent[1]);
    // Runs events for long enough that a late result queued for the window's thread would arrive
    // and change the plot.
    QTest::qWait(100);
    EXPECT_EQ(Plot(), BlankPlot());
    EXPECT_EQ(form_.Counts(), ByteCounts{});
    ::close(silent[0]);
}

TEST_F(MainWindowTest, ClosingTheWindowCancelsATally)
{
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One close comes early in the tally and the other 200 ms after JobRunner::ShowAfterMs, so
    // that closing is tried at two stages of the wait.
    for (const int closeAfterMs : {100, JobRunner::ShowAfterMs + 200}) {
        SCOPED_TRACE(closeAfterMs);
        // Needed in the second round, because the first one closed the window.
        form_.show();
        // Set before Analyse(), whose event loop lets the timer fire. Nothing else would end the
        // call, as the FIFO has no writer.
        QTimer::singleShot(closeAfterMs, &form_, [this] { form_.close(); });
        QElapsedTimer running;
        running.start();
        Analyse(fifo);
        // Allows 200 ms from the close to the return, so the first round must end within 300 ms.
        EXPECT_LT(running.elapsed(), closeAfterMs + 200);
        EXPECT_FALSE(form_.isVisible());
        EXPECT_EQ(Plot(), BlankPlot());
    }
}

TEST_F(MainWindowTest, AFifoWaitsForItsWriterWithTheWindowAlive)
{
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bool repainted = false;
    WhenProgressShows(&form_, [&](QProgressDialog* dialog) {
        // A FIFO has no size, so the text ends after the amount, without a percentage.
        EXPECT_TRUE(dialog->labelText().endsWith("0.0 MiB read")) << dialog->labelText().toStdString();
        form_.Image1->update();
        QTest::qWait(50);
        repainted = true;  // events still run on the window's thread
        // The temporary stream is destroyed at the end of the statement. That closes the FIFO, and
        // the end of file lets the tally finish.
        std::ofstream(fifo, std::ios::binary) << "written";
    });
    Analyse(fifo);
    EXPECT_TRUE(repainted);
    EXPECT_EQ(Plot(), PlotOf("written", ScaleMode::Linear));
}

TEST_F(MainWindowTest, EnterOnTheButtonAnalysesAsAClickDoes)
{
    const fs::path path = Write("sample", Sample());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Clears the plot before each key, so the picture drawn for Return cannot make the check
        // for Enter pass.
        Analyse(std::nullopt);
        ASSERT_EQ(Plot(), BlankPlot());
        // Takes the place of the file dialog, so the key press runs straight through to the
        // analysis.
        form_.ChooseFile = [path] { return std::optional<fs::path>(path); };
        form_.Button1->setFocus();
        // Key_Enter is the key on the number pad, and real presses of it carry the keypad
        // modifier. A handler that accepts only unmodified keys would miss it.
        QTest::keyClick(form_.Button1, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(Plot(), PlotOf(Sample(), ScaleMode::Linear)) << key;
    }
}

TEST(OpenDialogTest, TypesComeFromTheNameNeverFromTheContents)
{
    // The contents say PDF, the name says nothing: a type read from the
    // contents would name PDF (and a read of /proc/kmsg would block).
    const QTemporaryDir dir;
    const QString document = dir.filePath("document");
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
    // Closing flushes the contents to disk, where the icon providers below look for them.
    file.close();
    const NameOnlyIconProvider icons;
    EXPECT_FALSE(icons.type(QFileInfo(document)).contains("PDF")) << icons.type(QFileInfo(document)).toStdString();
    // Qt's own provider does look inside and must name PDF. Without this check the one above would
    // also pass on a system that cannot recognise the contents at all.
    EXPECT_TRUE(QFileIconProvider().type(QFileInfo(document)).contains("PDF")) << "the fixture shows the fault";
}

TEST(JobRunnerTest, TellsTheBytesReadAndTheShareWhereTheSizeIsKnown)
{
    EXPECT_EQ(BytesReadText(0, std::nullopt), "0.0 MiB read");
    // 3 << 19 is 1572864 bytes, which is 1.5 times 1048576.
    EXPECT_EQ(BytesReadText(3 << 19, std::nullopt), "1.5 MiB read");
    // 1 GiB of 4 GiB is 25 %, and the amount stays in MiB however large it grows. The 64-bit types
    // matter, since 4 << 30 does not fit in an int.
    EXPECT_EQ(BytesReadText(std::uint64_t{1} << 30, std::uint64_t{4} << 30), "1024.0 MiB read (25 %)");
    // A known size of 0 gives no percentage, as there is nothing to divide by. Ten bytes round
    // down to 0.0.
    EXPECT_EQ(BytesReadText(10, std::uint64_t{0}), "0.0 MiB read");
}

// The arguments include the program's name in front. The file is empty wherever the action is not
// Run, and also for a run without a file.
struct CommandLineCase {
    std::vector<std::string> arguments;
    CommandLine::Action action;
    std::optional<std::string> file;
};

TEST(CommandLineTest, TakesAtMostOneFile)
{
    using Action = CommandLine::Action;
    // After "--" a name may begin with a dash, and a single "-" is an ordinary file name. When an
    // option is unknown, as in "-x a", the file is not reported even though one was given.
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
        {{"orvandel", "--help-all"}, Action::Help, std::nullopt},
        {{"orvandel", "--version"}, Action::Version, std::nullopt},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const CommandLine command = ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action);
        // Compared as paths, so the bytes 0xff and 0xfe must come through the parser unchanged.
        EXPECT_EQ(command.file, c.file ? std::optional<std::filesystem::path>(*c.file) : std::nullopt);
    }
}

// The program as started from a shell with `environment` changed: unset where
// a value is empty.
struct Finished {
    // The exit code, which means something only if the program ended normally. RunProgram() checks
    // that before it fills this in.
    int status;
    QByteArray out, err;
};
// Starts the built program, waits up to ten seconds for it to end and returns all it wrote. Failed
// checks are reported here but do not stop the caller, which still gets a result to compare.
Finished RunProgram(const QStringList& arguments, const std::map<QString, QString>& environment)
{
    QProcess program;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Stays in scope until the function returns, so the directory exists for as long as the
    // program is waited for.
    const QTemporaryDir runtime;  // else Qt warns on standard error that it lacks one
    variables.insert("XDG_RUNTIME_DIR", runtime.path());
    // Applied after XDG_RUNTIME_DIR is set, so a caller could replace or remove that one too.
    for (const auto& [name, value] : environment)
        value.isEmpty() ? variables.remove(name) : variables.insert(name, value);
    program.setProcessEnvironment(variables);
    program.start(ORVANDEL_PROGRAM, arguments);
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
}

TEST(CommandLineTest, BadArgumentsGiveTheUsageLineAndStatusTwo)
{
    // After "--" even Qt's own options are the user's: two files here.
    const struct {
        QStringList arguments;
        QByteArray error;
    } cases[] = {
        {{"a", "b"}, "orvandel: more than one file\n"},
        {{"--bogus"}, "orvandel: unknown option '--bogus'\n"},
        {{"-x", "a"}, "orvandel: unknown option '-x'\n"},
        {{"a", "--help-me"}, "orvandel: unknown option '--help-me'\n"},
        {{"--", "-reverse", "b"}, "orvandel: more than one file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The offscreen platform lets Qt start without a display, so these answers are those of a
        // program that could have opened its window.
        const Finished run = RunProgram(c.arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(run.status, 2);
        // The whole of standard error is compared, so a warning from Qt or a second message would
        // fail the test.
        EXPECT_EQ(run.err, c.error + "usage: orvandel [FILE]\n");
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// As a shell without a display starts it: nothing of Qt's is needed to answer.
TEST(CommandLineTest, HelpVersionAndUsageErrorsNeedNoDisplay)
{
    // Empty values make RunProgram() remove these variables, so a display of the session running
    // the tests cannot be picked up.
    const std::map<QString, QString> noDisplay{
        {"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    for (const QString& option : QStringList{"--help", "-h", "--help-all"}) {
        const Finished run = RunProgram({option}, noDisplay);
        EXPECT_EQ(run.status, 0) << option.toStdString();
        EXPECT_TRUE(run.out.contains("\n  -v, --version ")) << run.out.toStdString();
        EXPECT_TRUE(run.out.startsWith("Usage: ")) << run.out.toStdString();
        // No angle bracket may appear, which rules out HTML tags in the text meant for a terminal.
        EXPECT_FALSE(run.out.contains("<")) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    for (const QString& option : QStringList{"--version", "-v"}) {
        const Finished run = RunProgram({option}, noDisplay);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, QByteArray("orvandel ") + ORVANDEL_VERSION + "\n");
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    // Anything else still needs one.
    const Finished run = RunProgram({}, noDisplay);
    // Status 1 means that the program could not start its window, whereas 2 is kept for wrong
    // arguments.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.startsWith("orvandel: no display available")) << run.err.toStdString();
    // A usage error is named without one, as with one; but an option that
    // may be Qt's own is for Qt to take, which needs a display.
    const struct {
        QStringList arguments;
        // The first three are settled from the arguments alone and give 2. The last three hold
        // options that Qt itself knows, so the program goes on to need a display and gives 1.
        int status;
        QByteArray error;
    } cases[] = {
        {{"--bogus-option"}, 2, "orvandel: unknown option '--bogus-option'\nusage: orvandel [FILE]\n"},
        {{"a", "-x"}, 2, "orvandel: unknown option '-x'\nusage: orvandel [FILE]\n"},
        {{"a", "b"}, 2, "orvandel: more than one file\nusage: orvandel [FILE]\n"},
        {{"-reverse"}, 1, "orvandel: no display available"},
        {{"--style", "fusion", "a"}, 1, "orvandel: no display available"},
        {{"-qwindowtitle=T"}, 1, "orvandel: no display available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Finished usage = RunProgram(c.arguments, noDisplay);
        EXPECT_EQ(usage.status, c.status);
        // Only the beginning is compared, since the message about the display may go on after
        // these words.
        EXPECT_TRUE(usage.err.startsWith(c.error)) << usage.err.toStdString();
        EXPECT_TRUE(usage.out.isEmpty());
    }
    // Where Qt can start, it lists its own options too.
    const Finished all = RunProgram({"--help-all"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(all.status, 0);
    // --platform is one of Qt's options, so its presence shows that the list was put together with
    // Qt running.
    EXPECT_TRUE(all.out.contains("\n  --platform ")) << all.out.toStdString();
}

}  // namespace
