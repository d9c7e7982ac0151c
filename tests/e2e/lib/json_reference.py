"""Import against Python's json module: what JSON refuses, import refuses.

Usage: python3 json_reference.py ZIMVEL CORPUS-DIR... (a folder of documents, one a file; a
folder named "commands" is the commands fuzzer's corpus, whose inputs hold the data file
after a header of 4 bytes).

Every document of the table below, of the folders given and of a few mutations of them
(every prefix of each sound one, each byte taken out, a byte put in) is imported by the real
program into an empty folder and read by json.loads as the reference. A document that the
reference refuses, import must refuse as JSON ("standard input, byte N: ..."); one the
reference reads into an array of memos, import must not refuse as JSON (it may still refuse a
memo the data file cannot hold, with its memo named).

json.loads is held to the JSON grammar: NaN and Infinity refused, the text decoded as strict
UTF-8. Apart from the grammar, a memo's shape: an array of objects with "title" (a string),
"lines" (an array of strings) and maybe "number" (a whole number from 0 as JSON writes one),
each key once and no other. One departure, on purpose: a \\u escape of a lone surrogate is
refused, though Python takes it, since it stands for no character UTF-8 can hold.
"""

import json
import os
import re
import subprocess
import sys
import tempfile


class Refused(Exception):
    pass


def refuse_constant(name):
    raise Refused(name)


def reference_reads_memos(document):
    """True when the document is JSON and an array of memos."""
    try:
        text = document.decode("utf-8")
        value = json.loads(
            text,
            parse_constant=refuse_constant,
            parse_int=lambda digits: ("int", digits),
            parse_float=lambda digits: ("float", digits),
            object_pairs_hook=lambda pairs: ("object", pairs),
        )
    except (ValueError, Refused, RecursionError):
        return False
    if not isinstance(value, list):
        return False

    def is_string(item):
        return isinstance(item, str) and not re.search("[\ud800-\udfff]", item)

    for memo in value:
        if not (isinstance(memo, tuple) and memo[0] == "object"):
            return False
        keys = [key for key, _ in memo[1]]
        if len(set(keys)) != len(keys) or not {"title", "lines"} <= set(keys) <= {
            "number", "title", "lines"}:
            return False
        fields = dict(memo[1])
        if not is_string(fields["title"]):
            return False
        if not isinstance(fields["lines"], list) or not all(map(is_string, fields["lines"])):
            return False
        number = fields.get("number", ("int", "0"))
        if not (isinstance(number, tuple) and number[0] == "int" and
                re.fullmatch("[0-9]+", number[1])):
            return False
    return True


def zimvel_verdict(binary, document):
    """'memos' when import took the JSON, 'json' when it refused it as JSON."""
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([binary, "-C", folder, "import"], input=document,
                             capture_output=True, timeout=30,
                             env=dict(os.environ, LC_ALL="C.UTF-8"))
        said = run.stderr.decode("utf-8", "replace")
        if run.returncode == 0 and said.startswith("Imported "):
            return "memos"
        if run.returncode == 1 and re.match(r"zimvel: standard input, memo \d+, ", said):
            return "memos"  # the JSON was read; a memo of it was refused
        if run.returncode == 1 and re.match(r"zimvel: standard input, byte \d+", said):
            return "json"
        return "status %d: %s" % (run.returncode, said.strip())


TABLE = [
    # Sound, and memos.
    b'[]', b' [ ] ', b'\t[\r\n]\n',
    b'[{"title": "A", "lines": []}]',
    b'[{"number": 1, "title": "A", "lines": ["x", ""]}, {"title": "B", "lines": []}]',
    b'[{"lines":["y"],"title":"C","number":0}]',
    b'[{"number": 123456789012345678901234567890, "title": "Big", "lines": []}]',
    b'[{"title": "\\u2261\\"\\\\\\/\\b\\f\\n\\r\\t", "lines": ["\\ud83d\\ude00"]}]',
    b'[{"title": "\\u00e9\\u00E9", "lines": ["\xc3\xa9", "\xe2\x89\xa1", "\xf0\x9f\x98\x80"]}]',
    b'[{"title": "\\u0000", "lines": []}]',
    b'[{"title": "A\x7f", "lines": []}]',
    b'[{"title": " ", "lines": ["**"]}]',
    # Sound JSON, but no array of memos.
    b'{}', b'[1]', b'"x"', b'null', b'[{}]', b'[{"title": "A"}]', b'[{"lines": []}]',
    b'[{"title": 1, "lines": []}]', b'[{"title": "A", "lines": [1]}]',
    b'[{"title": "A", "lines": [], "date": 1}]',
    b'[{"title": "A", "title": "B", "lines": []}]',
    b'[{"number": 1, "number": 2, "title": "A", "lines": []}]',
    b'[{"number": -1, "title": "A", "lines": []}]',
    b'[{"number": -0, "title": "A", "lines": []}]',
    b'[{"number": 1.5, "title": "A", "lines": []}]',
    b'[{"number": 1.0, "title": "A", "lines": []}]',
    b'[{"number": 1e3, "title": "A", "lines": []}]',
    b'[{"number": 1E+3, "title": "A", "lines": []}]',
    b'[{"number": "1", "title": "A", "lines": []}]',
    b'[{"number": true, "title": "A", "lines": []}]',
    b'[{"title": "\\ud800", "lines": []}]',
    b'[{"title": "\\udc00", "lines": []}]',
    b'[{"title": "\\ud83d\\u0041", "lines": []}]',
    b'[{"title": "A", "lines": [["x"]]}]',
    # Not JSON.
    b'', b' ', b'[', b']', b'[}', b'[] []', b'[],', b'\xef\xbb\xbf[]',
    b'[{"number": 01, "title": "A", "lines": []}]',
    b'[{"number": 00, "title": "A", "lines": []}]',
    b'[{"number": +1, "title": "A", "lines": []}]',
    b'[{"number": .5, "title": "A", "lines": []}]',
    b'[{"number": 1., "title": "A", "lines": []}]',
    b'[{"number": 1e, "title": "A", "lines": []}]',
    b'[{"number": 1e+, "title": "A", "lines": []}]',
    b'[{"number": -, "title": "A", "lines": []}]',
    b'[{"number": 0x1, "title": "A", "lines": []}]',
    b'[{"number": NaN, "title": "A", "lines": []}]',
    b'[{"number": Infinity, "title": "A", "lines": []}]',
    b'[{"number": -Infinity, "title": "A", "lines": []}]',
    b'[{"number": , "title": "A", "lines": []}]',
    b'[{"title": "A", "lines": [],}]',
    b'[{"title": "A", "lines": ["x",]}]',
    b'[{"title": "A", "lines": []},]',
    b'[,{"title": "A", "lines": []}]',
    b'[{"title": "A" "lines": []}]',
    b'[{"title" "A", "lines": []}]',
    b'[{title: "A", "lines": []}]',
    b"[{'title': 'A', 'lines': []}]",
    b'[{"title": "A\tB", "lines": []}]',
    b'[{"title": "A\nB", "lines": []}]',
    b'[{"title": "A\x00B", "lines": []}]',
    b'[{"title": "A\x1fB", "lines": []}]',
    b'[{"title": "\\q", "lines": []}]',
    b'[{"title": "\\x41", "lines": []}]',
    b'[{"title": "\\u00", "lines": []}]',
    b'[{"title": "\\u00g0", "lines": []}]',
    b'[{"title": "\\U00e9", "lines": []}]',
    b'[{"title": "A\\', b'[{"title": "A',
    b'[{"title": "\xff", "lines": []}]',
    b'[{"title": "\xc0\xaf", "lines": []}]',
    b'[{"title": "\xed\xa0\x80", "lines": []}]',
    b'[{"title": "\xf4\x90\x80\x80", "lines": []}]',
    b'[{"title": "\xe2\x89", "lines": []}]',
    b'[{"title": "\xe2\x89"}]',
    b'[{"title": "A", "lines": []}]\x00',
    b'[{"title": "A", "lines": []}] x',
    b'[\x0b]', b'[\x0c]', b'[\xc2\xa0]',
    b'[{"title": "A", "lines": [] }\n]\n',
]


def documents(folders):
    for document in TABLE:
        yield "table", document
    for folder in folders:
        if not os.path.isdir(folder):
            continue
        header = 4 if os.path.basename(os.path.normpath(folder)) == "commands" else 0
        for name in sorted(os.listdir(folder)):
            if header == 0 and not name.endswith(".json"):
                continue
            with open(os.path.join(folder, name), "rb") as file:
                yield name, file.read()[header:]


def mutations(document):
    """Every prefix, each byte taken out, and a few bytes put in at each place (short texts)."""
    if len(document) > 200:
        return
    for end in range(len(document)):
        yield document[:end]
    for at in range(len(document)):
        yield document[:at] + document[at + 1:]
        for put in (b",", b"0", b"\\", b'"', b"\x01", b"\xff"):
            yield document[:at] + put + document[at:]


def main():
    binary, folders = sys.argv[1], sys.argv[2:]
    checked = failed = 0
    seen = set()
    for source, document in documents(folders):
        candidates = [document]
        if reference_reads_memos(document):
            candidates.extend(mutations(document))
        for candidate in candidates:
            if candidate in seen:
                continue
            seen.add(candidate)
            expected = "memos" if reference_reads_memos(candidate) else "json"
            actual = zimvel_verdict(binary, candidate)
            checked += 1
            if actual != expected:
                failed += 1
                print("FAIL - %s %r: import says %s, the reference %s" %
                      (source, candidate[:120], actual, expected))
    print("%d documents, %d against the reference" % (checked, failed))
    sys.exit(1 if failed or checked == 0 else 0)


if __name__ == "__main__":
    main()
