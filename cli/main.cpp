// orvandel-cli: the byte spectrum figures of many files, for scripts and
// machines without a display. Same analysis core as the window.
#include "Arguments.h"
#include "Options.h"
#include "OutputFile.h"
#include "Run.h"
#include "StandardStreams.h"
#include "Texts.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <new>
#include <system_error>
#include <variant>

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    const ClosedStreams closed = HoldStandardStreams();  // before anything opens a file
#ifdef SIGXFSZ
    // A file size limit makes a write fail with EFBIG, reported like any
    // other, instead of ending the program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // An interrupt during --png leaves no temporary file behind.
    RemoveTemporaryFilesOnSignals();
    try {
        const Arguments arguments(argc, argv);
        const std::variant<Options, int> parsed = ParseOptions(arguments.Count(), arguments.Values());
        if (const int* status = std::get_if<int>(&parsed))  // --help or --version printed, or an error
            return std::cout.flush() ? *status : OutputFailed({errno, std::generic_category()});
        return Run(std::get<Options>(parsed), closed);
    } catch (const std::bad_alloc&) {
        // What a file needed is reported with the file; this is what is left.
        std::cerr << "orvandel-cli: " << ReasonText(std::make_error_code(std::errc::not_enough_memory)) << ".\n";
        return 1;
    }
}
