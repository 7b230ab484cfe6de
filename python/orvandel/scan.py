"""orvandel-scan: orvandel-cli's records of a corpus, tallied on Dask distributed.

The client lists the inputs as orvandel-cli does and sends them in tasks of
about TASK_BYTES of input: many small files together, a big file in ranges.
Workers tally and write each file's record; the client writes them as they
come. The total is added up on the workers, in a tree, and only it comes back.
"""

import argparse
import logging
import os
import stat
import sys
import tempfile
import time

from . import _orvandel, tasks

PROGRAM = "orvandel-scan"
# The input a task reads: large enough that the scheduler's cost per task
# (about a millisecond) is lost in it, small enough that the work spreads
# over many workers and a task that is run again costs little.
TASK_BYTES = 64 << 20
# The most files a task holds, so that a corpus of small files still makes
# tasks enough to share.
TASK_FILES = 4096
# The most workers started on this machine.
MAX_WORKERS = 1024
# A range's length that reaches the end of the file, whatever its size then.
TO_THE_END = (1 << 64) - 1


class UsageError(Exception):
    pass


class OutputError(Exception):
    pass


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Tally the byte values of many files on Dask distributed and write orvandel-cli's records.",
    )
    # Here, where the help names it among the others, not first as argparse puts -h.
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {_orvandel.__version__}",
                        help="print the version and exit")
    parser.add_argument("paths", nargs="*", metavar="PATH", help="files, and with -r folders, to analyse")
    parser.add_argument("-r", "--recursive", action="store_true", help="analyse the files in folders, at any depth")
    parser.add_argument("--follow", action="store_true", help="with -r, follow symbolic links to folders too")
    parser.add_argument("--files-from", metavar="LIST", help="analyse the files named in LIST too, one a line; - is standard input")
    parser.add_argument("-0", "--null", action="store_true", help="the names in LIST are separated by NUL bytes")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="run on this cluster (tcp://HOST:8786)")
    where.add_argument("--workers", metavar="N", type=int, help="worker processes of the local cluster (default: the cores)")
    parser.add_argument("--format", choices=["text", "csv", "json"], default="text", metavar="FORMAT", help="text, csv or json (JSON Lines)")
    parser.add_argument("--counts", action="store_true", help="add the 256 counts to each record")
    parser.add_argument("--levels", action="store_true", help="add the 256 plot levels to each record")
    parser.add_argument("--log", action="store_true", help="mean level and levels on the log10 scale")
    totals = parser.add_mutually_exclusive_group()
    totals.add_argument("--total", action="store_true", help="add a record for all files together")
    totals.add_argument("--total-only", action="store_true", help="write that record alone")
    parser.add_argument("--ordered", action="store_true", help="write the records in the order of the inputs")
    parser.add_argument("--no-progress", action="store_true", help="no progress line on a terminal")
    parser.add_argument("-o", "--output", metavar="OUT", help="write to OUT, replaced whole once the scan is done")
    options = parser.parse_args(argv)
    if not options.paths and options.files_from is None:
        parser.error("no files to analyse")
    if "-" in options.paths:
        parser.error("standard input cannot be scanned: workers read files by their names")
    if options.workers is not None and not 1 <= options.workers <= MAX_WORKERS:
        parser.error(f"--workers takes 1 to {MAX_WORKERS}")
    if options.null and options.files_from is None:
        parser.error("-0 needs --files-from")
    return options


class Progress:
    """Files and bytes done and the rate, on one line of a terminal."""

    def __init__(self, shown):
        self.shown = shown
        self.files = self.bytes = 0
        self.start = time.monotonic()
        self.last = None  # the first batch done is shown at once
        self.width = 0

    def add(self, files, size):
        self.files += files
        self.bytes += size
        now = time.monotonic()
        if self.shown and (self.last is None or now - self.last >= 0.2):
            self.last = now
            rate = self.bytes / max(now - self.start, 1e-9)
            line = f"{self.files} files, {_size_text(self.bytes)}, {_size_text(rate)}/s"
            sys.stderr.write("\r" + line.ljust(self.width))
            sys.stderr.flush()
            self.width = len(line)

    def clear(self):
        if self.shown and self.width:
            sys.stderr.write("\r" + " " * self.width + "\r")
            sys.stderr.flush()
            self.width = 0


def _size_text(size):
    for unit in ("bytes", "KiB", "MiB", "GiB", "TiB"):
        if size < 1024 or unit == "TiB":
            return f"{size:.0f} {unit}" if unit == "bytes" else f"{size:.1f} {unit}"
        size /= 1024


class Output:
    """Standard output, or the file OUT, written to a private temporary file
    beside it that replaces it whole once every byte is written and synced.
    A device or a FIFO is written into as it is; an input is never replaced."""

    def __init__(self, path):
        self.path = path
        self.temporary = None
        self.identity = None  # of OUT as it stands, which the scan must not read
        self.temporary_identity = None  # of the file that replaces it, which the walk may meet
        self.mode = None
        if path is None:
            if sys.stdout is None:
                raise OutputError("write error: Bad file descriptor")
            self.file = sys.stdout.buffer
            return
        name = os.fsencode(path)
        try:
            info = os.stat(name)
        except FileNotFoundError:
            info = None
        except OSError as error:
            raise OutputError(_file_error("write", path, error)) from None
        if info is not None and not stat.S_ISREG(info.st_mode):
            if stat.S_ISDIR(info.st_mode):
                raise OutputError(_file_error("write", path, IsADirectoryError(21, os.strerror(21))))
            self.file = self._open(lambda: open(name, "wb", buffering=1 << 20))
            return
        if info is not None:
            self.identity = (info.st_dev, info.st_ino)
            self.mode = stat.S_IMODE(info.st_mode)
            if not os.access(name, os.W_OK):
                raise OutputError(_file_error("write", path, PermissionError(13, os.strerror(13))))
        folder = os.path.dirname(name) or b"."
        descriptor, self.temporary = self._open(
            lambda: tempfile.mkstemp(prefix=b"." + os.path.basename(name) + b".", dir=folder))
        self.file = os.fdopen(descriptor, "wb", buffering=1 << 20)
        info = os.fstat(descriptor)
        self.temporary_identity = (info.st_dev, info.st_ino)

    def _open(self, opener):
        try:
            return opener()
        except OSError as error:
            raise OutputError(_file_error("write", self.path, error)) from None

    def write(self, data):
        try:
            self.file.write(data)
        except OSError as error:
            raise OutputError(self._write_error(error)) from None

    def finish(self):
        """Flushes and syncs every byte, and puts the file in place."""
        try:
            self.file.flush()
            if self.temporary is None:
                return
            if self.mode is None:
                umask = os.umask(0)
                os.umask(umask)
                self.mode = 0o666 & ~umask
            os.fchmod(self.file.fileno(), self.mode)
            os.fsync(self.file.fileno())
            self.file.close()
            os.replace(self.temporary, os.fsencode(self.path))
            self.temporary = None
            folder = os.open(os.path.dirname(os.fsencode(self.path)) or b".", os.O_RDONLY | os.O_DIRECTORY)
            try:
                os.fsync(folder)
            finally:
                os.close(folder)
        except OSError as error:
            raise OutputError(self._write_error(error)) from None

    def discard(self):
        """Leaves OUT as it was: the temporary file goes."""
        if self.temporary is not None:
            try:
                self.file.close()
            except OSError:
                pass
            os.unlink(self.temporary)
            self.temporary = None

    def _write_error(self, error):
        if self.path is None:
            return f"write error: {error.strerror or error}"
        return _file_error("write", self.path, error)


def _file_error(verb, path, error):
    shown = os.fsdecode(os.path.abspath(os.fsencode(path)))
    return f'Cannot {verb} file "{shown}". {error.strerror or error}.'


class TotalsTree:
    """Adds up the batches' totals on the workers, pairing parts of equal
    size as they are made, so that the sum has the depth of a tree and only
    the last part comes to the client."""

    def __init__(self, client):
        self.client = client
        self.levels = []

    def add(self, part):
        level = 0
        while level < len(self.levels) and self.levels[level] is not None:
            part = self.client.submit(tasks.add_totals, self.levels[level], part, pure=False)
            self.levels[level] = None
            level += 1
        if level == len(self.levels):
            self.levels.append(None)
        self.levels[level] = part

    def result(self):
        parts = [part for part in self.levels if part is not None]
        while len(parts) > 1:
            parts = [self.client.submit(tasks.add_totals, parts[i], parts[i + 1], pure=False)
                     if i + 1 < len(parts) else parts[i] for i in range(0, len(parts), 2)]
        if not parts:
            return None
        total = parts[0].result()
        return tasks._totals(total)


class Scan:
    def __init__(self, options, client, output, slots):
        self.options = options
        self.client = client
        self.output = output
        self.slots = slots
        self.report = (options.format, options.counts, options.levels, options.log,
                       options.total or options.total_only)
        self.reporter = _orvandel._Reporter(*self.report)
        self.want_totals = options.total or options.total_only
        self.tree = TotalsTree(client)
        self.listing_failed = 0
        self.status = 0
        self.progress = Progress(not options.no_progress and sys.stderr is not None and sys.stderr.isatty())
        self.unwritten = {}  # sequence number -> outcome, waiting for those before it
        self.next_written = 0
        self.in_flight = 0
        from distributed import as_completed
        self.completed = as_completed(with_results=True)

    def complain(self, message):
        self.progress.clear()
        print(f"{PROGRAM}: {message}", file=sys.stderr, flush=True)

    def run(self):
        self.output.write(self.reporter.header())
        sequence = 0
        for task in self.plan():
            while self.in_flight >= self.slots:
                self.take_one()
            self.submit(sequence, task)
            sequence += 1
        while self.in_flight:
            self.take_one()
        if self.want_totals:
            self.write_total()
        self.progress.clear()
        return self.status

    def plan(self):
        """The tasks of the inputs, as the listing goes: ("files", names) and
        ("big", name, size)."""
        names, batch_bytes = [], 0
        for kind, name, message in _orvandel._Inputs(
                [os.fsencode(path) for path in self.options.paths], self.options.recursive, self.options.follow,
                None if self.options.files_from is None else os.fsencode(self.options.files_from),
                self.options.null):
            if kind != "file":
                self.complain(message)
                if kind == "failed":
                    self.status = 1
                    self.listing_failed += 1
                continue
            try:
                info = os.stat(name)
            except OSError:
                info = None  # its worker says why it cannot be read
            identity = (info.st_dev, info.st_ino) if info is not None else None
            if identity is not None and identity == self.output.identity:
                raise OutputError(_file_error("write", self.options.output, OSError(0, "It is one of the inputs")))
            if identity is not None and identity == self.output.temporary_identity:
                continue
            regular = info is not None and stat.S_ISREG(info.st_mode)
            if regular and info.st_size > TASK_BYTES:
                if names:
                    yield ("files", names)
                    names, batch_bytes = [], 0
                yield ("big", name, info.st_size)
                continue
            names.append(name)
            # A pipe or a device has no size to go by: it has a task of its own.
            batch_bytes += info.st_size if regular else TASK_BYTES
            if batch_bytes >= TASK_BYTES or len(names) >= TASK_FILES:
                yield ("files", names)
                names, batch_bytes = [], 0
        if names:
            yield ("files", names)

    def submit(self, sequence, task):
        if task[0] == "files":
            batch = self.client.submit(tasks.tally_files, self.report, task[1], pure=False)
        else:
            _, name, size = task
            offsets = range(0, size, TASK_BYTES)
            parts = [self.client.submit(tasks.tally_range, name, offset,
                                        TASK_BYTES if offset + TASK_BYTES < size else TO_THE_END, pure=False)
                     for offset in offsets]
            batch = self.client.submit(tasks.join_ranges, self.report, name, *parts, pure=False)
        if self.want_totals:
            self.tree.add(batch)
        wanted = tasks.errors_only if self.options.total_only else tasks.outcome
        outcome = self.client.submit(wanted, batch, pure=False)
        outcome.sequence = sequence
        self.completed.add(outcome)
        self.in_flight += 1

    def take_one(self):
        future, outcome = next(self.completed)
        if self.options.ordered:
            self.unwritten[future.sequence] = outcome
            while self.next_written in self.unwritten:
                self.write_outcome(self.unwritten.pop(self.next_written))
                self.next_written += 1
        else:
            self.write_outcome(outcome)

    def write_outcome(self, outcome):
        self.in_flight -= 1
        for index, error in enumerate(outcome["errors"]):
            if error is not None:
                self.complain(error)
                self.status = 1
            elif "records" in outcome:
                self.progress.clear()
                self.output.write(outcome["records"][index])
        self.progress.add(outcome["files"], outcome["bytes"])

    def write_total(self):
        total = self.tree.result()
        if total is None:
            total = (_zero_counts(), 0, 0)
        if isinstance(total[0], str):
            self.complain(total[1])
            self.status = 1
            return
        try:
            total = _orvandel._add_totals(total, (_zero_counts(), 0, self.listing_failed))
        except OverflowError as error:
            self.complain(str(error))
            self.status = 1
            return
        self.progress.clear()
        self.output.write(self.reporter.total_record(total))


def _zero_counts():
    import numpy
    return numpy.zeros(256, numpy.uint64)


def local_cluster(workers, silence_logs=logging.ERROR):
    """A cluster of `workers` processes of one thread on this machine, which
    listens on the loopback interface alone and serves no dashboard (its
    web server, which the scheduler always starts, on a free port)."""
    from distributed import LocalCluster
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address="127.0.0.1:0", scheduler_kwargs={"dashboard": False},
                        silence_logs=silence_logs)


def _client(options):
    from distributed import Client
    # What goes wrong reaches the scan as an exception, which it reports:
    # the engine's own log lines would only interleave with its messages.
    logging.getLogger("distributed").setLevel(logging.CRITICAL)
    if options.scheduler:
        return Client(options.scheduler)
    return Client(local_cluster(options.workers or os.cpu_count() or 1))


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        output = Output(options.output)
    except OutputError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    status = 1
    try:
        with _client(options) as client:
            slots = 3 * max(1, sum(client.nthreads().values()))
            status = Scan(options, client, output, slots).run()
        output.finish()
    except OutputError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        status = 1
    except KeyboardInterrupt:
        status = 130
    except Exception as error:  # the scheduler cannot be reached, a task failed on every worker...
        print(f"{PROGRAM}: the cluster failed: {error}", file=sys.stderr)
        status = 1
    finally:
        output.discard()
    return status


if __name__ == "__main__":
    sys.exit(main())
