"""What orvandel-scan's workers run. Dask sends a task as a reference to a
function of this module, which each worker imports, and its arguments as
plain values: names as bytes, counts as numpy arrays, the report's options as
a tuple.

A batch's outcome is a dict: "records" (each file's record, or None where it
failed), "errors" (None, or the text of what stopped the file), "files" and
"bytes" (done, for the progress), and "totals" (counts, files, failed), which
are added up on the workers.
"""

import numpy

from . import _orvandel


def _batch(records, errors, totals):
    return {
        "records": records,
        "errors": errors,
        "files": len(records),
        "bytes": int(numpy.sum(totals[0], dtype=numpy.uint64)),
        "totals": totals,
    }


def tally_files(report, names):
    """Each file of `names` read whole, with its record in `report`'s format."""
    return _batch(*_orvandel._Reporter(*report).tally_files(names))


def tally_range(name, offset, length):
    """A range of a big file: (counts, None), or (None, the error's text)."""
    return _orvandel._tally_range(name, offset, length)


def join_ranges(report, name, *parts):
    """A big file's record from the counts of its ranges, in order."""
    failures = [error for _, error in parts if error is not None]
    if failures:
        return _batch([None], [failures[0]], (numpy.zeros(256, numpy.uint64), 0, 1))
    counts = numpy.zeros(256, numpy.uint64)
    for part, _ in parts:
        counts += part
    return _batch([_orvandel._Reporter(*report).record(name, counts)], [None], (counts, 1, 0))


def _totals(part):
    return part["totals"] if isinstance(part, dict) else part


def add_totals(a, b):
    """Two parts of the total added up: batches, sums of them, or a sum that
    was lost, which is ("lost", its reason) from there on."""
    a, b = _totals(a), _totals(b)
    for part in (a, b):
        if isinstance(part[0], str):
            return part
    try:
        return _orvandel._add_totals(a, b)
    except OverflowError as error:
        return ("lost", str(error))


def outcome(batch):
    """What the client writes of a batch: all but its totals."""
    return {key: value for key, value in batch.items() if key != "totals"}


def errors_only(batch):
    """What the client needs of a batch when only the total is written."""
    return {key: value for key, value in batch.items() if key not in ("totals", "records")}
