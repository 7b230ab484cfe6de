"""The module against orvandel-cli: the same counts, figures, profile and
plot for the same bytes, and the errors Python code expects."""

import errno
import mmap
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time

import numpy
import pytest

import orvandel
from conftest import cli_record, run_cli

BLOCK = 4096  # what each read of a tally asks for


def make(folder, name, data):
    path = folder / name
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("data", [b"", b"\x00", bytes(range(256)) * 40 + b"tail", os.urandom(3 * BLOCK + 17)],
                         ids=["empty", "one byte", "all values", "random"])
def test_counts_and_figures_are_the_command_lines(tmp_path, data):
    path = make(tmp_path, "input", data)
    record = cli_record(os.fspath(path))
    counts = orvandel.tally(path)
    assert counts.dtype == numpy.uint64 and counts.shape == (256,)
    assert counts.tolist() == record["counts"]
    figures = orvandel.statistics(counts)
    assert figures == {key: value for key, value in record.items() if key not in ("file", "counts")}
    assert orvandel.levels(counts).tolist() == cli_record("--levels", os.fspath(path))["levels"]
    log = orvandel.statistics(counts, log=True)
    assert log["mean_level"] == cli_record("--log", os.fspath(path))["mean_level"]


@pytest.mark.parametrize("offset, length", [(BLOCK - 100, 200), (0, 1), (5, None), (3 * BLOCK, 10**9), (10**6, 5)],
                         ids=["across a read block", "first byte", "to the end", "past the end", "beyond the file"])
def test_a_range_counts_what_the_command_line_counts(tmp_path, offset, length):
    path = make(tmp_path, "input", os.urandom(3 * BLOCK + 50))
    cli_length = "0xFFFFFFFFFFFFFFFF" if length is None else str(length)
    record = cli_record("--range", f"{offset}:{cli_length}", os.fspath(path))
    assert orvandel.tally_range(path, offset, length).tolist() == record["counts"]


def test_a_pipe_is_read_to_its_end_and_a_range_of_it_skipped_to(tmp_path):
    data = os.urandom(2 * BLOCK + 3)
    fifo = tmp_path / "fifo"
    for tally, wanted in [(orvandel.tally, data), (lambda p: orvandel.tally_range(p, BLOCK + 1, 100), data[BLOCK + 1:BLOCK + 101])]:
        os.mkfifo(fifo)
        writer = threading.Thread(target=fifo.write_bytes, args=(data,))
        writer.start()
        counts = tally(fifo)
        writer.join()
        fifo.unlink()
        assert counts.tolist() == numpy.bincount(numpy.frombuffer(wanted, numpy.uint8), minlength=256).tolist()


def test_names_keep_their_bytes_whatever_their_type(tmp_path):
    raw = os.fsencode(tmp_path) + b"/caf\xe9 \x01"
    with open(raw, "wb") as file:
        file.write(b"abc")
    wanted = [0] * 256
    for v in b"abc":
        wanted[v] = 1
    for path in [raw, os.fsdecode(raw), pathlib.Path(os.fsdecode(raw))]:
        assert orvandel.tally(path).tolist() == wanted


@pytest.mark.parametrize("name, error, code", [
    ("missing", FileNotFoundError, errno.ENOENT),
    ("folder", IsADirectoryError, errno.EISDIR),
    ("file/below", NotADirectoryError, errno.ENOTDIR),
    ("loop", OSError, errno.ELOOP),
    ("x" * 300, OSError, errno.ENAMETOOLONG),
])
def test_a_file_that_cannot_be_read_raises_its_oserror(tmp_path, name, error, code):
    (tmp_path / "folder").mkdir()
    (tmp_path / "file").write_bytes(b"")
    (tmp_path / "loop").symlink_to("loop")
    path = os.fsencode(tmp_path / name)
    for call in (orvandel.tally, lambda p: orvandel.tally_range(p, 0, 1), orvandel.profile):
        with pytest.raises(error) as raised:
            call(path)
        assert raised.value.errno == code
        assert raised.value.strerror == os.strerror(code)
        assert raised.value.filename == path


def test_a_name_holding_a_nul_byte_is_refused_as_open_refuses_it(tmp_path):
    make(tmp_path, "abc", b"abc")  # what the name cut at its NUL would count
    raw = os.fsencode(tmp_path) + b"/abc\0x"
    calls = (orvandel.tally, lambda p: orvandel.tally_range(p, 0, 1), orvandel.profile, orvandel.regions)
    for path in [raw, os.fsdecode(raw), pathlib.Path(os.fsdecode(raw))]:
        with pytest.raises(ValueError):
            open(path)
        for call in calls:
            with pytest.raises(ValueError, match="NUL byte") as raised:
                call(path)
            assert repr(path) in str(raised.value)


def test_offsets_and_lengths_out_of_range_are_refused(tmp_path):
    path = make(tmp_path, "input", b"abc")
    for offset, length in [(-1, 1), (0, -1), (2**64, 1)]:
        with pytest.raises(ValueError):
            orvandel.tally_range(path, offset, length)


@pytest.mark.parametrize("counts, error", [
    ([1] * 255, ValueError), ([-1] * 256, ValueError), ([2**64] * 256, ValueError),
    (["a"] * 256, TypeError), (numpy.zeros(256), TypeError), ([1.0] * 256, TypeError), ([[0] * 256], ValueError),
    # Each count fits in 64 bits, their sum does not: no size could hold it.
    (numpy.array([2**63, 2**63] + [0] * 254, numpy.uint64), ValueError),
    (numpy.full(256, 2**64 - 1, numpy.uint64), ValueError), ([2**63, 2**63] + [0] * 254, ValueError),
], ids=["255 numbers", "negative", "past 64 bits", "text", "floats in an array", "floats in a list", "nested",
        "sum of two halves", "sum of the most", "sum in a list"])
def test_counts_that_are_no_counts_are_refused(counts, error):
    reporter = orvandel._orvandel._Reporter("json", True, False, False, False)  # the scan's records
    for call in (orvandel.statistics, orvandel.levels, orvandel.png, lambda c: orvandel.compare(c, [1] * 256),
                 lambda c: orvandel.compare([1] * 256, c), lambda c: reporter.record(b"x", c)):
        with pytest.raises(error):
            call(counts)


def test_counts_past_32_bits_and_up_to_64_are_taken():
    counts = numpy.zeros(256, numpy.uint64)
    counts[0], counts[255] = 2**64 - 2, 1
    assert orvandel.statistics(counts)["size"] == 2**64 - 1
    assert orvandel.statistics([2**40] * 256)["entropy"] == 8.0
    # A list that numpy alone would take as floats: 2**63 fits no int64.
    for listed in ([2**63] + [0] * 255, [0] * 255 + [2**64 - 1], [2**63, 2**62] + [1] * 254):
        assert orvandel.statistics(listed)["size"] == sum(listed)
        assert orvandel.levels(listed).tolist() == orvandel.levels(numpy.array(listed, numpy.uint64)).tolist()
    assert orvandel.compare([2**63] + [0] * 255, [1] + [0] * 255)["js_distance"] == 0.0


def test_buffers_are_counted_where_they_lie(tmp_path):
    data = os.urandom(100_000)
    wanted = numpy.bincount(numpy.frombuffer(data, numpy.uint8), minlength=256).tolist()
    path = make(tmp_path, "input", data)
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        for buffer in [data, bytearray(data), memoryview(data), numpy.frombuffer(data, numpy.uint8), mapped,
                       numpy.frombuffer(data, numpy.uint32)]:
            assert orvandel.tally_bytes(buffer).tolist() == wanted
    assert orvandel.tally_bytes(b"").tolist() == [0] * 256
    with pytest.raises(ValueError):
        orvandel.tally_bytes(numpy.frombuffer(data, numpy.uint8)[::2])
    with pytest.raises(TypeError):
        orvandel.tally_bytes(12)


def test_the_profile_is_the_command_lines(tmp_path):
    path = make(tmp_path, "input", b"\x00" * 5000 + os.urandom(7000))
    record = cli_record("--profile", "1024", os.fspath(path))
    offsets, entropies = orvandel.profile(path, 1024)
    assert offsets.tolist() == [1024 * i for i in range(12)]
    assert entropies.tolist() == record["profile"]["entropy"]
    assert orvandel.profile(path)[0].tolist() == [0, 4096, 8192]  # the window chosen unasked
    with pytest.raises(ValueError):
        orvandel.profile(path, 0)


def test_the_plot_is_the_command_lines(tmp_path):
    path = make(tmp_path, "input", b"plot me" * 1000)
    png = tmp_path / "plot.png"
    run_cli("--log", "--png", os.fspath(png), os.fspath(path))
    assert orvandel.png(orvandel.tally(path), log=True) == png.read_bytes()


def test_threads_tally_side_by_side(tmp_path):
    # One thread waits on a pipe that stays silent; another tallies a file
    # meanwhile, which it could not if the first held the GIL.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    waiting = threading.Thread(target=orvandel.tally, args=(fifo,))
    waiting.start()
    writer = os.open(fifo, os.O_WRONLY)  # once the tally has it open
    path = make(tmp_path, "input", b"abc")
    assert orvandel.tally(path).sum() == 3
    assert waiting.is_alive()
    os.close(writer)
    waiting.join(timeout=10)
    assert not waiting.is_alive()


# Threads that tally at once straight after the import, in an interpreter
# that has not loaded numpy: the first arrays they make must not wait, with
# the GIL held, for a numpy import that waits for the GIL.
FIRST_TALLIES = """
import sys, threading, orvandel
sizes = []
threads = [threading.Thread(target=lambda: sizes.append(int(orvandel.tally(sys.argv[1]).sum())))
           for _ in range(int(sys.argv[2]))]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(sorted(sizes))
"""


@pytest.mark.parametrize("threads", [2, 3, 8])
def test_threads_tally_at_once_straight_after_the_import(tmp_path, threads):
    path = make(tmp_path, "input", b"abc")
    done = subprocess.run([sys.executable, "-c", FIRST_TALLIES, path, str(threads)], capture_output=True, text=True,
                          timeout=10)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{[3] * threads}\n"


# The Python that a Ctrl-C interrupts: it says when its tally has begun,
# then reports how it ended. Its SIGINT raises KeyboardInterrupt even where
# the tests were started with it ignored, as background jobs are.
INTERRUPTED = """
import signal, sys, orvandel
signal.signal(signal.SIGINT, signal.default_int_handler)
print("started", flush=True)
try:
    orvandel.tally(sys.argv[1])
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


@pytest.mark.parametrize("source", ["/dev/zero", "silent pipe"])
def test_ctrl_c_stops_a_tally(tmp_path, source):
    if source == "silent pipe":
        source = tmp_path / "fifo"
        os.mkfifo(source)
        holder = os.open(source, os.O_RDWR)  # a writer that never writes
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, source], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "started\n"
    time.sleep(0.3)  # into the tally's reads or its wait
    child.send_signal(signal.SIGINT)
    output, _ = child.communicate(timeout=20)
    assert output == "interrupted\n"
    assert child.returncode == 0


def test_the_stub_names_what_the_module_has():
    stub = (pathlib.Path(orvandel.__file__).parent / "__init__.pyi").read_text()
    for name in orvandel.__all__:
        assert name in stub
        assert getattr(orvandel, name).__doc__ or name == "__version__"
    assert orvandel.__version__ == run_cli("--version").decode().split()[-1]


def test_a_comparison_is_the_command_lines(tmp_path):
    reference = make(tmp_path, "reference", b"The quick brown fox jumps over the lazy dog. " * 300)
    sample = make(tmp_path, "sample", os.urandom(20_000))
    record = cli_record("--reference", os.fspath(reference), os.fspath(sample))
    figures = orvandel.compare(orvandel.tally(reference), orvandel.tally(sample))
    for key in ("js_distance", "homogeneity_chi_square", "homogeneity_p_value"):
        assert figures[key] == record[key], key
    assert figures["degrees_of_freedom"] == 255
    assert len(figures["most_different"]) == 5
    same = orvandel.compare(orvandel.tally(sample), orvandel.tally(sample))
    assert (same["js_distance"], same["homogeneity_p_value"]) == (0.0, 1.0)
    empty = orvandel.compare([0] * 256, orvandel.tally(sample))
    assert empty["js_distance"] is None and empty["most_different"] == []


def test_the_regions_are_the_command_lines(tmp_path):
    path = make(tmp_path, "input", b"Plain words in a row. " * 3000 + bytes(40_000) + os.urandom(60_000))
    wanted = cli_record("--regions", os.fspath(path))["regions"]
    found = orvandel.regions(path)
    assert len(found) == 3
    assert [{key: value for key, value in region.items() if key != "counts"} for region in found] == wanted
    assert sum(int(region["counts"].sum()) for region in found) == path.stat().st_size
    with pytest.raises(FileNotFoundError):
        orvandel.regions(tmp_path / "missing")
