"""Paths a hostile local caller sends to the start route of the installed service: a
path that smuggles words into the child's command line with a double quote or a control
character, and paths into the device namespace, are refused with the empty digest
before anything starts, and the log stays as it was. The same folding path without the
quotes starts the companion, with exactly two words."""

import shutil

import pytest

from clients import get, http1
from conftest import COMPANION_EXE
from job_helpers import (REFUSAL_HEAD, REFUSAL_MIDDLE, companions_running, entries_after, err, log_entries, start,
                         stop, unique, wait_for_entries)


def windows(path):
    """A host path as the service sees it: Wine shows the host's root as drive Z."""
    return "Z:" + str(path).replace("/", "\\")


@pytest.fixture(scope="module")
def companion_folder(tmp_path_factory):
    """A folder `base` with the companion at base/companion/companion.exe."""
    base = tmp_path_factory.mktemp("hostile")
    (base / "companion").mkdir()
    shutil.copy(COMPANION_EXE, base / "companion" / "companion.exe")
    return base


HOSTILE_PATHS = {
    # `x" --flag "y` folds away with the `..` after it: the text alone names the real
    # companion, and the quotes would give the child four words.
    "quote injection": lambda base: windows(base) + '\\x" --flag "y\\..\\companion\\companion.exe',
    "control characters": lambda base: windows(base) + "\\x\n--flag\ny\\..\\companion\\companion.exe",
    "device NUL": lambda base: "\\\\.\\NUL",
    "device-namespace drive": lambda base: "\\\\.\\" + windows(base / "companion" / "companion.exe"),
}


@pytest.mark.parametrize("name", HOSTILE_PATHS)
def test_hostile_paths_are_refused_with_the_empty_digest_and_nothing_starts(running, companion_folder, name):
    expected = http1(get("/ping")).body.decode()
    token = unique("hostile")
    before = log_entries()
    reply = start(err(token + "\n") + ";sleep", path=HOSTILE_PATHS[name](companion_folder))
    assert reply.status == 200
    assert reply.body == (REFUSAL_HEAD + REFUSAL_MIDDLE + expected + ".").encode()
    # A start that went through would have created its child before the reply.
    assert companions_running(token) == 0
    assert log_entries() == before


def test_the_same_folding_path_without_quotes_starts_the_companion_with_two_words(running, companion_folder):
    path = windows(companion_folder) + "\\x --flag y\\..\\companion\\companion.exe"
    marker = unique()
    # The companion reports the words it was given (in hex) and exits with 2.
    reply = start(marker, path=path)
    assert (reply.status, reply.body) == (200, b"")
    found = wait_for_entries(lambda e: any(x.startswith(b"cmdline ") for x in entries_after(b"argc 2", e) or []),
                             "the companion's report of its words")
    words = [bytes.fromhex(x[5:].decode()).decode() for x in entries_after(b"argc 2", found) if x.startswith(b"argv ")]
    assert words == [path, marker]
    stop()
