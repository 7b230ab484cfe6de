// The main window as the program shows it.
#pragma once

#include "Unit1.h"

#include <memory>

// The main window, complete: the form with the statistics window's
// controller on its context menu and shortcuts, following the form's
// analyses, scale and pointer. For the program and its tests.
std::unique_ptr<TForm1> CreateForm1();
