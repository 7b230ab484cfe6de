/*
 * Builds the main form and ties it to a statistics controller: the form's signals go to the
 * controller, and its requests to analyse again come back as a callback.
 */
#include "MainWindow.h"

#include "StatisticsController.h"

std::unique_ptr<TForm1> CreateForm1()
{
    auto form = std::make_unique<TForm1>();
    auto* statistics = new StatisticsController(form.get());  // owned by the form
    // Passed by hand once, since ScaleChanged reports only changes made after the connection
    // below.
    statistics->SetScale(form->Scale());
    QObject::connect(form.get(), &TForm1::Analysed, statistics, &StatisticsController::SetAnalysis);
    QObject::connect(form.get(), &TForm1::ScaleChanged, statistics, &StatisticsController::SetScale);
    QObject::connect(form.get(), &TForm1::ByteUnderPointer, statistics, &StatisticsController::ShowByte);
    // The callback holds a plain pointer: the controller is the form's child and goes with it.
    statistics->AnalyseAgain = [form = form.get()](const std::filesystem::path& path) { form->OpenFile(path); };
    return form;
}
