"""What the Python tests share: orvandel-cli, whose output the module and the
scan must match, and a way to run it."""

import json
import os
import subprocess

CLI = os.environ.get("ORVANDEL_CLI", "orvandel-cli")


def run_cli(*arguments, stdin=None, check=True):
    """orvandel-cli's standard output, as bytes; its status must be 0 unless
    `check` is false, when (status, output, errors) come back."""
    done = subprocess.run([CLI, "--no-progress", *arguments], input=stdin, capture_output=True, timeout=60)
    if not check:
        return done.returncode, done.stdout, done.stderr
    assert done.returncode == 0, done.stderr
    return done.stdout


def cli_record(*arguments):
    """The one JSON record orvandel-cli writes for `arguments`."""
    return json.loads(run_cli("--format", "json", "--counts", *arguments))
