"""The byte-value distribution of files: how often each of the 256 byte values
occurs, the figures that tell text, code, compressed, encrypted data and
padding apart, the entropy along a file, and the plot.

Counts are numpy arrays of 256 uint64; paths are str, bytes or os.PathLike and
keep their bytes (one that holds a NUL byte is a ValueError, as open makes
it). A file that cannot be read raises the OSError subclass of its
reason, with errno, strerror and filename set; reading releases the GIL, and
Ctrl-C stops it.
"""

from ._orvandel import (__version__, compare, levels, profile, regions, statistics, tally, tally_bytes,
                        tally_range)

__all__ = ["__version__", "compare", "levels", "profile", "regions", "statistics", "tally", "tally_bytes",
           "tally_range"]

try:  # where the build writes PNG images (libpng)
    from ._orvandel import png  # noqa: F401

    __all__.append("png")
except ImportError:
    pass
