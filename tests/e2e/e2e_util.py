"""Shared helpers of the end-to-end tests: run build/cadhost, read drawings
back with ezdxf (an independent reader), and collect failures as a table."""
import argparse
import logging
import math
import os
import shutil
import subprocess
import sys
import warnings

import ezdxf
from ezdxf import recover

logging.disable(logging.CRITICAL)  # ezdxf's notes about untidy files
warnings.simplefilter("ignore")


# The exit status CTest counts as a skipped test.
SKIPPED = 77


def corpus_absent(corpus):
    """True, with a note, when the shared corpus is not beside the source (a
    clone on its own): its cases are then skipped, as the C++ corpus tests skip."""
    if os.path.isdir(corpus):
        return False
    print(f"skipped: no shared corpus at {corpus}", flush=True)
    return True


def arguments():
    p = argparse.ArgumentParser()
    p.add_argument("--cadhost", required=True)
    p.add_argument("--arx", required=True)
    p.add_argument("--source", required=True, help="the project's source folder")
    p.add_argument("--work", required=True, help="a scratch folder, emptied first")
    p.add_argument("--mode", default="", help="which part of a test script to run")
    args = p.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    return args


class Cases:
    """Runs named checks; a failing check prints its name and reason, the
    others go on, and finish() gives the exit status."""

    def __init__(self, title):
        self.title = title
        self.failures = []
        self.count = 0

    def check(self, name, fn, *args):
        self.count += 1
        try:
            fn(*args)
        except AssertionError as e:
            self.failures.append(name)
            print(f"FAIL {self.title}: {name}: {e}", flush=True)
        except Exception as e:  # a crash of the check itself is a failure too
            self.failures.append(name)
            print(f"FAIL {self.title}: {name}: {type(e).__name__}: {e}", flush=True)

    def finish(self):
        passed = self.count - len(self.failures)
        print(f"{self.title}: {passed} of {self.count} cases passed", flush=True)
        return 1 if self.failures else 0


def run(cadhost, args, stdin=b"", timeout=120):
    """Runs cadhost; returns (status, stdout text, stderr text). A crash
    (killed by a signal) shows as a negative status."""
    p = subprocess.run([cadhost] + list(args), input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=timeout)
    return (p.returncode, p.stdout.decode("utf-8", "replace"),
            p.stderr.decode("utf-8", "replace"))


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


def read_drawing(path):
    """The drawing as ezdxf reads it: strictly where it can, else with its
    recovery reader (for old files without a HEADER, say)."""
    try:
        return ezdxf.readfile(path)
    except Exception:
        doc, _ = recover.readfile(path)
        return doc


def audit_errors(doc):
    """ezdxf's audit errors, or None where its audit itself fails on the file."""
    try:
        return len(doc.audit().errors)
    except Exception:
        return None


def close(a, b, tol=1e-9):
    return all(math.isclose(x, y, rel_tol=tol, abs_tol=tol) for x, y in zip(a, b))


def modelspace(doc, dxftype=None):
    return [e for e in doc.modelspace() if dxftype is None or e.dxftype() == dxftype]


def by_handle(doc, handle):
    try:
        return doc.entitydb.get(handle)
    except Exception:
        return None


def slurp(path):
    with open(path, "rb") as f:
        return f.read()
