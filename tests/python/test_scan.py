"""orvandel-scan on a two-worker cluster of this machine: the records and the
total orvandel-cli writes over the same files, also when a worker is killed
in the middle of a task."""

import json
import logging
import os
import pathlib
import pty
import re
import signal
import subprocess
import sys
import threading
import time

import pytest

from conftest import run_cli
from orvandel import tasks
from orvandel.scan import TASK_BYTES, TO_THE_END, local_cluster

@pytest.fixture(scope="module")
def scheduler():
    with local_cluster(2) as cluster:
        yield cluster


def scan(*arguments, cluster=None, timeout=120):
    """orvandel-scan's (status, output, errors); its standard error is a
    pipe, where no progress is shown."""
    where = ["--scheduler", cluster.scheduler_address] if cluster else []
    done = subprocess.run([sys.executable, "-m", "orvandel.scan", *where, *arguments],
                          capture_output=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """Files of many sizes and names, a big sparse one that is read in
    ranges, a folder of six thousand small ones that make several tasks, and
    one file that cannot be read."""
    root = tmp_path_factory.mktemp("corpus")
    (root / "empty").write_bytes(b"")
    (root / "text.txt").write_bytes(b"The quick brown fox.\n" * 500)
    (root / "random").write_bytes(os.urandom(100_000))
    odd = os.fsencode(root) + b"/odd \x01 name\xff,\"quoted\""
    with open(odd, "wb") as file:
        file.write(b"odd")
    with open(root / "big", "wb") as file:  # three ranges, mostly zeros
        file.truncate(2 * TASK_BYTES + 12345)
        for offset in (0, TASK_BYTES - 3, 2 * TASK_BYTES + 100):
            file.seek(offset)
            file.write(os.urandom(1000))
    small = root / "deep" / "small"
    small.mkdir(parents=True)
    for i in range(6_000):
        (small / f"{i:05}").write_bytes(i.to_bytes(4, "little") * (i % 7))
    (root / "deep" / "dangling").symlink_to("nowhere")
    return root


def lines(output):
    return sorted(output.splitlines(keepends=True))


def test_a_scan_writes_the_command_lines_records_and_total(tree, scheduler):
    arguments = ["-r", "--format", "json", "--counts", "--total", os.fspath(tree)]
    status, output, errors = scan(*arguments, cluster=scheduler)
    cli_status, cli_output, cli_errors = run_cli(*arguments, check=False)
    assert (status, cli_status) == (1, 1)  # the dangling link
    assert lines(output) == lines(cli_output)
    assert errors.replace(b"orvandel-scan: ", b"") == cli_errors.replace(b"orvandel-cli: ", b"")
    total = json.loads(output.splitlines()[-1])
    assert total["total"] and total["files"] == 6_005 and total["failed"] == 1


@pytest.mark.parametrize("arguments", [["--format", "csv", "--total"], ["--format", "text", "--levels", "--log"],
                                       ["--total-only"]])
def test_ordered_records_are_the_command_lines_byte_for_byte(tree, scheduler, arguments):
    arguments = ["-r", *arguments, os.fspath(tree)]
    assert scan("--ordered", *arguments, cluster=scheduler)[1] == run_cli(*arguments, check=False)[1]


def test_a_list_of_names_is_scanned_as_the_command_line_reads_it(tree, tmp_path):
    names = tmp_path / "names"
    names.write_bytes(b"\0".join(os.fsencode(tree / name) for name in ["text.txt", "big", "missing"]) + b"\0")
    arguments = ["--files-from", os.fspath(names), "-0", "--format", "json", "--total-only"]
    status, output, errors = scan("--workers", "2", *arguments)  # on a cluster of its own
    assert (status, output) == run_cli(*arguments, check=False)[:2]
    assert b"Cannot open file" in errors


def test_a_listed_name_is_a_files_whole_name(tree, scheduler, tmp_path):
    """A name with a NUL is an error, not the name cut there; "-" is a file's
    name, not standard input."""
    names = tmp_path / "names"
    names.write_bytes(b"\n".join([os.fsencode(tree / "text.txt") + b"\0/etc/hostname", b"-",
                                  os.fsencode(tree / "random")]) + b"\n")
    arguments = ["--files-from", os.fspath(names), "--format", "json", "--total"]
    status, output, errors = scan("--ordered", *arguments, cluster=scheduler)
    cli_status, cli_output, cli_errors = run_cli(*arguments, stdin=b"", check=False)
    assert (status, output) == (cli_status, cli_output)
    assert errors.replace(b"orvandel-scan: ", b"") == cli_errors.replace(b"orvandel-cli: ", b"")
    assert status == 1 and b"holds a NUL byte" in errors and b"-\". No such file" in errors
    assert json.loads(output.splitlines()[-1])["files"] == 1


def test_what_the_listing_skips_or_fails_counts_as_the_command_line_counts_it(scheduler, tmp_path):
    # A FIFO met in a walk is skipped, which leaves the status alone; a list
    # that cannot be read, or a bad name in one, is a failure and no file.
    root = tmp_path / "tree"
    root.mkdir()
    (root / "a").write_bytes(b"a")
    (root / "b").write_bytes(b"bb")
    os.mkfifo(root / "fifo")
    bad_names = tmp_path / "bad-names"
    bad_names.write_bytes(os.fsencode(root / "a") + b"\n\n")
    for extra, expected in [([], (0, 2, 0)), (["--files-from", os.fspath(tmp_path / "missing")], (1, 2, 1)),
                            (["--files-from", os.fspath(bad_names)], (1, 3, 1))]:
        arguments = ["-r", "--format", "json", "--total", *extra, os.fspath(root)]
        status, output, errors = scan(*arguments, cluster=scheduler)
        cli_status, cli_output, cli_errors = run_cli(*arguments, check=False)
        total = json.loads(output.splitlines()[-1])
        assert (status, total["files"], total["failed"]) == expected, (extra, errors)
        assert status == cli_status and lines(output) == lines(cli_output)
        assert lines(errors.replace(b"orvandel-scan: ", b"")) == lines(cli_errors.replace(b"orvandel-cli: ", b""))
        assert b"It is a FIFO" in errors


def test_a_big_files_ranges_join_into_its_record_and_a_failing_range_fails_it(tmp_path):
    # The workers' functions alone: each range tallied, then joined in order.
    path = tmp_path / "big"
    path.write_bytes(os.urandom(3000) + b"text" * 500)
    name = os.fsencode(path)
    report = ("json", True, False, False, True)
    parts = [tasks.tally_range(name, offset, 1000 if offset < 4000 else TO_THE_END) for offset in range(0, 5000, 1000)]
    joined = tasks.join_ranges(report, name, *parts)
    assert joined["records"] == [run_cli("--format", "json", "--counts", "--total", os.fspath(path)).splitlines(True)[0]]
    assert joined["errors"] == [None] and (joined["files"], joined["bytes"]) == (1, 5000)
    # A range that cannot be read (the file gone in the middle of its tally)
    # makes the file a failure, and no file with part of its counts.
    path.unlink()
    failing = tasks.tally_range(name, 2000, 1000)
    assert failing[0] is None and failing[1].startswith("Cannot open file")
    joined = tasks.join_ranges(report, name, parts[0], parts[1], failing, parts[3], parts[4])
    assert joined["records"] == [None] and joined["errors"] == [failing[1]]
    counts, files, failed = joined["totals"]
    assert (int(counts.sum()), files, failed) == (0, 0, 1)
    counts, files, failed = tasks.add_totals(joined, tasks.join_ranges(report, name, *parts))
    assert (int(counts.sum()), files, failed) == (5000, 1, 1)


def test_merging_a_scans_records_gives_its_total(tree, scheduler, tmp_path):
    records = tmp_path / "records.jsonl"
    status, output, _ = scan("-r", "--format", "json", "--counts", "--total", "-o", os.fspath(records),
                             os.fspath(tree), cluster=scheduler)
    assert status == 1 and output == b""
    scanned = records.read_bytes().splitlines()
    parts = tmp_path / "parts.jsonl"
    parts.write_bytes(b"\n".join(scanned[:-1]) + b"\n")
    merged = run_cli("--merge", "--format", "json", "--counts", "--total-only", os.fspath(parts))
    # The dangling link is in the scan's total but has no record to merge.
    total, again = json.loads(scanned[-1]), json.loads(merged)
    assert again["failed"] == total["failed"] - 1
    assert {**again, "failed": total["failed"]} == total


def test_the_output_file_is_never_an_input(tree, scheduler, tmp_path):
    target = tree / "text.txt"
    before = target.read_bytes()
    status, _, errors = scan("-r", "-o", os.fspath(target), os.fspath(tree), cluster=scheduler)
    assert status == 1 and b"It is one of the inputs" in errors
    assert target.read_bytes() == before
    assert sorted(os.listdir(tree)) == sorted(["empty", "text.txt", "random", os.fsdecode(b"odd \x01 name\xff,\"quoted\""),
                                               "big", "deep"])


def test_a_terminal_is_shown_the_progress(tree, scheduler):
    terminal, its_end = pty.openpty()
    done = subprocess.run([sys.executable, "-m", "orvandel.scan", "--scheduler", scheduler.scheduler_address, "-r",
                           "--total-only", os.fspath(tree)], stdout=subprocess.PIPE, stderr=its_end, timeout=120)
    os.close(its_end)
    shown = b""
    while True:
        try:
            piece = os.read(terminal, 4096)
        except OSError:  # EIO once the other end is closed and all is read
            break
        if not piece:
            break
        shown += piece
    os.close(terminal)
    assert done.returncode == 1
    assert re.search(rb"\r\d+ files, [\d.]+ \w+, [\d.]+ \w+/s", shown), shown
    assert shown.endswith(b"\r")  # the line cleared at the end


def test_usage_errors_end_before_any_work(tmp_path):
    for arguments in [[], ["-"], ["--workers", "0", "x"], ["--workers", "100000", "x"], ["--total", "--total-only", "x"],
                      ["-0", "x"], ["--format", "xml", "x"]]:
        status, output, errors = scan(*arguments)
        assert status == 2 and output == b"" and errors.startswith(b"usage: orvandel-scan"), arguments


def holder_of(path):
    """The process other than this one that has the file at `path` open."""
    for process in pathlib.Path("/proc").iterdir():
        if not process.name.isdigit() or int(process.name) == os.getpid():
            continue
        try:
            for descriptor in (process / "fd").iterdir():
                if os.readlink(descriptor) == os.fspath(path):
                    return int(process.name)
        except OSError:
            continue
    return None


def test_a_worker_killed_mid_task_loses_no_file_and_counts_none_twice(tree, tmp_path):
    # A task that holds a pipe cannot end until the pipe is fed: its worker is
    # killed while it waits, and the task runs again on the worker that
    # takes its place.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    data = os.urandom(5000)
    arguments = ["-r", "--format", "json", "--counts", "--total", os.fspath(fifo), os.fspath(tree)]
    with local_cluster(2, silence_logs=logging.CRITICAL) as cluster:
        running = subprocess.Popen([sys.executable, "-m", "orvandel.scan", "--no-progress", "--scheduler",
                                    cluster.scheduler_address, *arguments],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        writer = os.open(fifo, os.O_WRONLY)  # once a worker reads it
        worker = holder_of(fifo)
        assert worker is not None
        os.kill(worker, signal.SIGKILL)
        # The pipe is fed only once the task's second run reads it: with no
        # reader a write fails, and with the writer gone it would read nothing.
        while holder_of(fifo) in (worker, None):
            time.sleep(0.01)
        os.write(writer, data)
        os.close(writer)
        output, errors = running.communicate(timeout=120)
    feeder = threading.Thread(target=fifo.write_bytes, args=(data,))
    feeder.start()
    cli_output = run_cli(*arguments, check=False)[1]
    feeder.join()
    assert running.returncode == 1, errors
    assert lines(output) == lines(cli_output)
