// The module `orvandel`'s compiled part: the analysis core for Python, with
// numpy arrays for counts, OSErrors for files that cannot be read, and a
// Ctrl-C that stops a tally. What the scan's workers call is here too, so
// that their records are the command line's, byte for byte.
#include "AlongPass.h"
#include "Arguments.h"
#include "Compare.h"
#include "ByteTally.h"
#include "EntropyProfile.h"
#include "FileErrors.h"
#include "Inputs.h"
#include "Levels.h"
#include "Regions.h"
#include "Report.h"
#include "Statistics.h"
#include "TallyAlong.h"
#include "TallyControl.h"
#include "Texts.h"
#ifdef ORVANDEL_PNG
#include "PlotPng.h"
#endif

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace py = pybind11;

namespace {

using namespace std::chrono_literals;

// How often a tally's caller looks for Ctrl-C while the tally runs.
constexpr auto SignalCheckInterval = 50ms;
// The pieces tally_bytes counts between two looks for Ctrl-C.
constexpr std::size_t BytesBetweenChecks = std::size_t{64} << 20;

// A path argument as its bytes: str (with the file system's encoding and
// its escapes for undecodable bytes), bytes or os.PathLike, as os.fsencode
// takes them; anything else is a TypeError. One that holds a NUL byte is a
// ValueError, as open() raises: the system would take the name up to the
// NUL, another file's, and no system call has failed to give an OSError.
std::filesystem::path PathArgument(const py::object& path)
{
    const std::string bytes = py::bytes(py::module_::import("os").attr("fsencode")(path));
    if (bytes.find('\0') != std::string::npos)
        throw py::value_error("path must not hold a NUL byte: " + std::string(py::repr(path)));
    return PathOf(bytes);
}

// Raises the OSError subclass of `error`'s reason (FileNotFoundError,
// PermissionError, IsADirectoryError, …) with its errno, strerror and
// `filename` as the caller gave it.
[[noreturn]] void RaiseOSError(const FileError& error, const py::object& filename)
{
    const std::error_code reason = error.Reason();
    const py::object oserror = py::module_::import("builtins").attr("OSError");
    const py::object raised = reason ? oserror(reason.value(), ReasonText(reason), filename)
                                     : oserror(WithFullStop(error.what()));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
    throw py::error_already_set();
}

// A thread that runs the tallies of one calling thread, kept between calls:
// starting a thread for each small file would cost more than reading it.
class TallyThread {
public:
    TallyThread() : thread_([this] { Loop(); }) {}
    ~TallyThread()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TallyThread(const TallyThread&) = delete;
    TallyThread& operator=(const TallyThread&) = delete;

    // The calling thread's, made at its first tally; a new one in a child
    // after fork(), where the parent's does not run.
    static TallyThread& Current()
    {
        thread_local std::unique_ptr<TallyThread> current;
        thread_local pid_t owner = 0;
        if (current && owner != ::getpid())
            (void)current.release();  // its thread is the parent's: never joined here
        if (!current) {
            current = std::make_unique<TallyThread>();
            owner = ::getpid();
        }
        return *current;
    }

    void Start(std::function<void()> job)
    {
        const std::lock_guard lock(mutex_);
        job_ = std::move(job);
        done_ = false;
        wake_.notify_all();
    }

    // Whether the job has ended, waiting up to `time` for it.
    bool WaitDone(std::chrono::milliseconds time)
    {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, time, [this] { return done_; });
    }

private:
    void Loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || job_; });
            if (stop_)
                return;
            const std::function<void()> job = std::exchange(job_, nullptr);
            lock.unlock();
            job();
            lock.lock();
            done_ = true;
            ended_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, ended_;
    std::function<void()> job_;
    bool done_ = true;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// Runs `work` on the calling thread's TallyThread while the caller, without
// the GIL, looks for Ctrl-C: a KeyboardInterrupt (or whatever the signal's
// handler raises) cancels the work, also while it waits for data, and is
// raised once the work has stopped. Other threads tally meanwhile. FileErrors
// become OSErrors naming `filename`.
template <typename Result>
Result RunCancellable(const py::object& filename, const std::function<Result(TallyControl&)>& work)
{
    TallyControl control;
    std::optional<Result> result;
    std::exception_ptr failure;
    TallyThread& thread = TallyThread::Current();
    thread.Start([&] {
        try {
            result = work(control);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    for (;;) {
        bool done = false;
        {
            py::gil_scoped_release release;
            done = thread.WaitDone(SignalCheckInterval);
        }
        if (done)
            break;
        if (PyErr_CheckSignals() != 0) {
            const py::error_already_set interrupt;  // taken while the GIL is held
            control.Cancel();
            {
                py::gil_scoped_release release;
                while (!thread.WaitDone(SignalCheckInterval)) {
                }
            }
            throw interrupt;
        }
    }
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const FileError& error) {
        RaiseOSError(error, filename);
    }
    return std::move(*result);
}

py::array_t<std::uint64_t> CountsArray(const ByteCounts& counts)
{
    py::array_t<std::uint64_t> array(counts.size());
    std::copy(counts.begin(), counts.end(), array.mutable_data());
    return array;
}

// Counts given as 256 whole numbers from 0 to 2^64 - 1 that add up to no
// more: a numpy array of integers, or any sequence of them. A sequence is
// read number by number, not as numpy would guess one type for all, which
// makes floats of 2**63 beside 0. Anything else is a TypeError, a wrong
// length, a number out of range or a sum past 64 bits a ValueError.
ByteCounts CountsArgument(const py::handle& counts)
{
    const py::module_ numpy = py::module_::import("numpy");
    const py::array array = py::isinstance<py::array>(counts)
                                ? py::reinterpret_borrow<py::array>(counts)
                                : py::array(numpy.attr("asarray")(counts, py::arg("dtype") = "O"));
    const char kind = array.dtype().kind();
    if (kind != 'u' && kind != 'i' && kind != 'O')
        throw py::type_error("counts must be whole numbers, not " + std::string(py::str(array.dtype())));
    if (array.ndim() != 1 || array.shape(0) != 256)
        throw py::value_error("counts must be 256 numbers, one per byte value");
    const py::object index = py::module_::import("operator").attr("index");
    ByteCounts result{};
    std::uint64_t total = 0;
    bool wrapped = false;
    for (std::size_t v = 0; v < result.size(); ++v) {
        const py::object item = array[py::int_(v)];
        py::object number;
        try {
            number = index(item);
        } catch (const py::error_already_set& error) {
            if (!error.matches(PyExc_TypeError))
                throw;
            throw py::type_error("counts must be whole numbers, not " +
                                 std::string(py::str(item.get_type().attr("__name__"))));
        }
        if (number < py::int_(0) || number > py::int_(std::numeric_limits<std::uint64_t>::max()))
            throw py::value_error("counts must lie between 0 and 2**64 - 1");
        result[v] = number.cast<std::uint64_t>();
        total += result[v];
        wrapped |= total < result[v];
    }
    if (wrapped)
        throw py::value_error("counts must add up to no more than 2**64 - 1 bytes, the most a size holds");
    return result;
}

ScaleMode ScaleOf(bool log)
{
    return log ? ScaleMode::Logarithmic : ScaleMode::Linear;
}

// A tally's reads: as large as the command line's and on a page boundary,
// so that reading costs little next to counting.
TallyOptions ReadOptions(TallyControl& control, ReadBuffer& buffer)
{
    return {.control = &control, .buffer = buffer.Get()};
}

py::array_t<std::uint64_t> TallyPath(const py::object& path)
{
    const std::filesystem::path file = PathArgument(path);
    return CountsArray(RunCancellable<ByteCounts>(path, [&](TallyControl& control) {
        ReadBuffer buffer;
        return Tally(file, ReadOptions(control, buffer)).value_or(ByteCounts{});
    }));
}

std::uint64_t NonNegative(const py::int_& value, const char* what)
{
    if (value < py::int_(0) || value > py::int_(std::numeric_limits<std::uint64_t>::max()))
        throw py::value_error(std::string(what) + " must lie between 0 and 2**64 - 1");
    return value.cast<std::uint64_t>();
}

py::array_t<std::uint64_t> TallyPathRange(const py::object& path, const py::int_& offset,
                                          const std::optional<py::int_>& length)
{
    const std::filesystem::path file = PathArgument(path);
    const std::uint64_t from = NonNegative(offset, "offset");
    const std::uint64_t bytes = length ? NonNegative(*length, "length") : ToTheEnd;
    return CountsArray(RunCancellable<ByteCounts>(path, [&](TallyControl& control) {
        ReadBuffer buffer;
        TallyOptions options = ReadOptions(control, buffer);
        options.offset = from;
        options.length = bytes;
        return Tally(file, options).value_or(ByteCounts{});
    }));
}

// Counts the bytes of anything with the buffer protocol where they lie,
// without the GIL, in pieces between which Ctrl-C is looked for.
py::array_t<std::uint64_t> TallyBuffer(const py::object& object)
{
    Py_buffer view;
    if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_SIMPLE) != 0) {
        if (!PyErr_ExceptionMatches(PyExc_BufferError))
            throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error("tally_bytes needs a buffer whose bytes lie together (C-contiguous)");
    }
    const std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> release(&view, PyBuffer_Release);
    const auto* data = static_cast<const unsigned char*>(view.buf);
    const auto size = static_cast<std::size_t>(view.len);
    ByteCounter counter;
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = std::min(size - done, BytesBetweenChecks);
        {
            py::gil_scoped_release unlocked;
            counter.Add(data + done, piece);
        }
        done += piece;
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
    ByteCounts counts{};
    counter.MoveInto(counts);
    return CountsArray(counts);
}

// The threads that read a big file's ranges for its profile or regions: all
// the processors the process may run on (fewer than the machine has under
// taskset or a container's cpuset), as nothing else runs beside one call.
unsigned AlongThreads()
{
    return AvailableProcessors();
}

py::tuple ProfilePath(const py::object& path, const std::optional<py::int_>& window)
{
    const std::filesystem::path file = PathArgument(path);
    std::uint64_t windowSize = 0;
    if (window) {
        windowSize = NonNegative(*window, "window");
        if (windowSize == 0)
            throw py::value_error("window must be at least 1 byte");
    }
    const std::vector<ProfileWindow> windows =
        RunCancellable<std::vector<ProfileWindow>>(path, [&](TallyControl& control) {
            std::vector<ProfileWindow> found;
            std::error_code error;
            const std::uint64_t size = std::filesystem::is_regular_file(file, error)
                                           ? std::filesystem::file_size(file, error)
                                           : 0;
            const std::uint64_t window = windowSize ? windowSize : ProfileWindowSize(error ? 0 : size);
            TallyAlong(file, {.figures = {.profileWindow = window},
                              .windows = [&](const ProfileWindow& w) { found.push_back(w); },
                              .control = &control,
                              .threads = AlongThreads()});
            return found;
        });
    py::array_t<std::uint64_t> offsets(windows.size());
    py::array_t<double> entropies(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        offsets.mutable_at(i) = windows[i].offset;
        entropies.mutable_at(i) = windows[i].entropy;
    }
    return py::make_tuple(offsets, entropies);
}

// The JSON record's figures of `counts`, as orvandel-cli writes them, read
// back by Python's json: the same keys, and numbers that are the same doubles.
py::dict Statistics(const py::handle& counts, bool log)
{
    const FileRecord record = MakeRecord("", CountsArgument(counts), ScaleOf(log));
    const std::string line = RecordHead(record, {.format = Format::Json}, std::nullopt);
    py::dict figures = py::module_::import("json").attr("loads")(line);
    figures.attr("pop")("file");
    return figures;
}

py::array_t<std::int32_t> LevelsOf(const py::handle& counts, bool log)
{
    Levels levels{};
    ComputeLevels(CountsArgument(counts), ScaleOf(log), levels);
    py::array_t<std::int32_t> array(levels.size());
    std::copy(levels.begin(), levels.end(), array.mutable_data());
    return array;
}

#ifdef ORVANDEL_PNG
py::bytes PngOf(const py::handle& counts, bool log)
{
    Levels levels{};
    ComputeLevels(CountsArgument(counts), ScaleOf(log), levels);
    const std::optional<std::string> png = PlotAsPng(levels);
    if (!png)
        throw std::runtime_error(PngEncodingFailed);
    return py::bytes(*png);
}
#endif

// How `b` differs from `a`: the command line's --reference figures by their
// JSON keys, the degrees of freedom, and the byte values that differ most.
py::dict CompareOf(const py::handle& a, const py::handle& b)
{
    const Comparison comparison = CompareCounts(CountsArgument(a), CountsArgument(b));
    py::dict figures;
    for (const ComparisonFigure& figure : ComparisonFigures())
        figures[py::str(std::string(figure.key))] = figure.value(comparison);
    figures["degrees_of_freedom"] = comparison.degreesOfFreedom;
    py::list values;
    for (const ValueDifference& d : comparison.mostDifferent)
        values.append(py::dict(py::arg("value") = d.value, py::arg("share_a") = d.shareA,
                               py::arg("share_b") = d.shareB, py::arg("contribution") = d.contribution));
    figures["most_different"] = values;
    return figures;
}

// The regions of the file at `path`, as orvandel-cli --regions finds them,
// each with its counts too.
py::list RegionsOf(const py::object& path)
{
    const std::filesystem::path file = PathArgument(path);
    const std::vector<Region> regions = RunCancellable<std::vector<Region>>(
        path, [&](TallyControl& control) {
            return FileRegions(file, &control, AlongThreads()).value_or(std::vector<Region>{});
        });
    py::list list;
    for (const Region& region : regions)
        list.append(py::dict(py::arg("offset") = region.range.offset, py::arg("length") = region.range.length,
                             py::arg("entropy") = region.statistics.entropy,
                             py::arg("p_value") = region.statistics.pValue,
                             py::arg("verdict") = VerdictText(region.statistics.verdict),
                             py::arg("counts") = CountsArray(region.counts)));
    return list;
}

// ---- What orvandel-scan's client and workers call -------------------------

// A part of a corpus's total as plain values, which pickle: counts, files,
// failed files.
using Totals = std::tuple<py::array_t<std::uint64_t>, std::uint64_t, std::uint64_t>;

Totals TotalsTuple(const CorpusTotals& totals)
{
    return {CountsArray(totals.counts), totals.files, totals.failed};
}

CorpusTotals CorpusOf(const Totals& totals)
{
    return {CountsArgument(std::get<0>(totals)), std::get<1>(totals), std::get<2>(totals)};
}

// `a` + `b`; a sum past 64 bits raises OverflowError with the command
// line's text.
Totals AddTotalsTuples(const Totals& a, const Totals& b)
{
    CorpusTotals sum = CorpusOf(a);
    try {
        AddTotals(sum, CorpusOf(b));
    } catch (const std::overflow_error& error) {
        throw std::overflow_error(WithFullStop(error.what()));
    }
    return TotalsTuple(sum);
}

// The records of a run in one format, as orvandel-cli writes them.
class Reporter {
public:
    Reporter(const std::string& format, bool counts, bool levels, bool log, bool total)
    {
        if (format == "text")
            options_.format = Format::Text;
        else if (format == "csv")
            options_.format = Format::Csv;
        else if (format == "json")
            options_.format = Format::Json;
        else
            throw py::value_error("format must be text, csv or json");
        options_.counts = counts;
        options_.levels = levels;
        options_.scale = ScaleOf(log);
        options_.total = total;
    }

    py::bytes Header() const
    {
        std::ostringstream out;
        WriteHeader(out, options_);
        return py::bytes(std::move(out).str());
    }

    py::bytes Record(const py::bytes& name, const py::handle& counts) const
    {
        return py::bytes(Line(RecordName(name), CountsArgument(counts)));
    }

    py::bytes TotalRecord(const Totals& totals) const
    {
        return py::bytes(RecordHead(MakeTotalRecord(CorpusOf(totals), options_.scale), options_, std::nullopt));
    }

    // Tallies each file named, whole, without the GIL: its record, or the
    // text of what stopped it (with its full stop), and what they add up to.
    py::tuple TallyFiles(const std::vector<py::bytes>& names) const
    {
        std::vector<std::string> arguments(names.begin(), names.end());
        std::vector<std::optional<std::string>> lines(arguments.size()), errors(arguments.size());
        CorpusTotals totals;
        {
            py::gil_scoped_release release;
            ReadBuffer buffer;
            for (std::size_t i = 0; i < arguments.size(); ++i) {
                try {
                    ByteCounts counts{};
                    TallyRange(PathOf(arguments[i]), 0, ToTheEnd, counts, buffer.Get());
                    lines[i] = Line(RecordName(arguments[i]), counts);
                    AddTotals(totals, {counts, 1, 0});
                } catch (const FileError& error) {
                    errors[i] = WithFullStop(error.what());
                    ++totals.failed;
                }
            }
        }
        py::list records, messages;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            records.append(lines[i] ? py::object(py::bytes(*lines[i])) : py::none());
            messages.append(errors[i] ? py::object(py::str(*errors[i])) : py::none());
        }
        return py::make_tuple(records, messages, TotalsTuple(totals));
    }

private:
    static std::string RecordName(const std::string& name) { return PathText(PathOf(name)); }

    std::string Line(const std::string& name, const ByteCounts& counts) const
    {
        return RecordHead(MakeRecord(name, counts, options_.scale), options_, std::nullopt);
    }

    ReportOptions options_;
};

// `length` bytes from `offset` of the file `name`, for a range of a big
// file: its counts, or the text of what stopped it.
py::tuple TallyRangeOf(const py::bytes& name, std::uint64_t offset, std::uint64_t length)
{
    const std::string argument = name;
    ByteCounts counts{};
    std::optional<std::string> error;
    {
        py::gil_scoped_release release;
        ReadBuffer buffer;
        try {
            TallyRange(PathOf(argument), offset, length, counts, buffer.Get());
        } catch (const FileError& failure) {
            error = WithFullStop(failure.what());
        }
    }
    if (error)
        return py::make_tuple(py::none(), *error);
    return py::make_tuple(CountsArray(counts), py::none());
}

// The inputs of a run as orvandel-cli finds them: (kind, name, message),
// kind being "file", "skipped" or "failed".
class Inputs {
public:
    Inputs(const std::vector<py::bytes>& names, bool recursive, bool follow, const std::optional<py::bytes>& list,
           bool nulls)
    {
        InputOptions options;
        options.recursive = recursive;
        options.follow = follow;
        if (list)
            options.list = std::string(*list);
        options.separator = nulls ? '\0' : '\n';
        source_ = std::make_unique<InputSource>(std::vector<std::string>(names.begin(), names.end()), options);
    }

    py::tuple Next()
    {
        std::optional<InputItem> item;
        {
            py::gil_scoped_release release;
            item = source_->Next();
        }
        if (!item)
            throw py::stop_iteration();
        static constexpr const char* kinds[] = {"file", "skipped", "failed"};
        return py::make_tuple(kinds[static_cast<int>(item->kind)], py::bytes(item->name),
                              WithFullStop(item->message));
    }

private:
    std::unique_ptr<InputSource> source_;
};

}  // namespace

PYBIND11_MODULE(_orvandel, m)
{
    m.doc() = "The byte-value distribution of files: counts, figures, profiles and plots.";
    // The binding library loads numpy's C interface at the first array made,
    // inside a C++ static's guard. There a thread imports numpy and may yield
    // the GIL to another, which then waits at the guard with the GIL held:
    // both wait for ever. Loaded here, while the import holds the GIL, it is
    // there before any call can release the GIL.
    (void)py::array_t<std::uint64_t>(0);
    m.attr("__version__") = ORVANDEL_VERSION;

    m.def("tally", &TallyPath, py::arg("path"),
          "The counts of the 256 byte values in the file at `path` (str, bytes or os.PathLike), as a numpy\n"
          "array of uint64. Pipes and devices are read to their end. Raises OSError (FileNotFoundError,\n"
          "PermissionError, IsADirectoryError, ...) with errno, strerror and filename; Ctrl-C stops it.");
    m.def("tally_range", &TallyPathRange, py::arg("path"), py::arg("offset"), py::arg("length") = py::none(),
          "The counts of `length` bytes from `offset` of the file at `path` (to its end when `length` is\n"
          "None, or when the file ends first); a pipe's first `offset` bytes are read and skipped.\n"
          "Errors as tally's; a negative offset or length is a ValueError.");
    m.def("tally_bytes", &TallyBuffer, py::arg("data"),
          "The counts of the bytes of `data`: anything with the buffer protocol whose bytes lie together\n"
          "(bytes, bytearray, memoryview, a numpy array, an mmap), counted where they lie, without a copy.");
    m.def("profile", &ProfilePath, py::arg("path"), py::arg("window") = py::none(),
          "The entropy profile of the file at `path`: (offsets, entropies), numpy arrays of uint64 and\n"
          "float64, one element per window of `window` bytes (the last may be shorter). Without a window,\n"
          "the one orvandel chooses: at least 4096 bytes, and at most 4096 windows.");
    m.def("statistics", &Statistics, py::arg("counts"), py::arg("log") = false,
          "The figures of `counts` (256 whole numbers) as a dict with orvandel-cli's JSON keys and values:\n"
          "size, entropy, chi_square, p_value, mean_level (on the log10 scale with log=True), distinct,\n"
          "verdict, and the others; None where a figure needs data and there is none.");
    m.def("levels", &LevelsOf, py::arg("counts"), py::arg("log") = false,
          "The plot's level of each byte value, 0 to 100, as a numpy array of 256 int32: linear, or log10\n"
          "with log=True.");
    m.def("compare", &CompareOf, py::arg("a"), py::arg("b"),
          "How the counts `b` differ from the counts `a`, as a dict: js_distance (the Jensen-Shannon\n"
          "distance, 0 for the same shares, 1 for no value in common), homogeneity_chi_square and\n"
          "homogeneity_p_value (the chi-square test that both come from one source), degrees_of_freedom,\n"
          "and most_different, the byte values that add most to the statistic with their shares in\n"
          "percent; None where a tally is empty (and for the test where fewer than two values occur).");
    m.def("regions", &RegionsOf, py::arg("path"),
          "The regions of the file at `path` as orvandel-cli --regions finds them: a list of dicts with\n"
          "offset, length, entropy, p_value, verdict and the region's counts. Errors and Ctrl-C as tally's.");
#ifdef ORVANDEL_PNG
    m.def("png", &PngOf, py::arg("counts"), py::arg("log") = false,
          "The plot of `counts` as the window draws it, 256 x 100 pixels, as the bytes of a PNG image.");
#endif

    // For orvandel-scan; not part of the module's interface.
    py::class_<Reporter>(m, "_Reporter")
        .def(py::init<const std::string&, bool, bool, bool, bool>(), py::arg("format"), py::arg("counts"),
             py::arg("levels"), py::arg("log"), py::arg("total"))
        .def("header", &Reporter::Header)
        .def("record", &Reporter::Record)
        .def("total_record", &Reporter::TotalRecord)
        .def("tally_files", &Reporter::TallyFiles);
    m.def("_tally_range", &TallyRangeOf);
    m.def("_add_totals", &AddTotalsTuples);
    py::class_<Inputs>(m, "_Inputs")
        .def(py::init<const std::vector<py::bytes>&, bool, bool, const std::optional<py::bytes>&, bool>(),
             py::arg("names"), py::arg("recursive"), py::arg("follow"), py::arg("list"), py::arg("nulls"))
        .def("__iter__", [](Inputs& inputs) -> Inputs& { return inputs; })
        .def("__next__", &Inputs::Next);
}
