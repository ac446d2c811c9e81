"""The one JSON layout of generated content: two-space indents, a value on one line when it fits in the
width, lists of numbers (vectors, colours, sizes) always on one line, and a "generated_by" header first in
every file, so that generated and hand-written files are told apart at a glance.

The output depends only on the value: keys keep their insertion order and numbers are written by Python's
json module, so running a generator twice gives the same bytes.
"""
import json
import os

WIDTH = 110
INDENT = "  "
CONTENT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "content"))


def _scalar(v):
    return json.dumps(v, ensure_ascii=False)


def _is_number_list(v):
    return isinstance(v, list) and v and all(isinstance(x, (int, float)) and not isinstance(x, bool) for x in v)


def _inline(v):
    if isinstance(v, dict):
        return "{" + ", ".join(_scalar(k) + ": " + _inline(x) for k, x in v.items()) + "}"
    if isinstance(v, list):
        return "[" + ", ".join(_inline(x) for x in v) + "]"
    return _scalar(v)


def _write(v, indent, used, out):
    """Appends `v` to `out`; `used` is the width already taken on the current line."""
    flat = _inline(v)
    if not isinstance(v, (dict, list)) or _is_number_list(v) or used + len(flat) + 1 <= WIDTH or not v:
        out.append(flat)
        return
    inner = indent + INDENT
    if isinstance(v, dict):
        out.append("{\n")
        for i, (k, x) in enumerate(v.items()):
            head = inner + _scalar(k) + ": "
            out.append(head)
            _write(x, inner, len(head), out)
            out.append(",\n" if i + 1 < len(v) else "\n")
        out.append(indent + "}")
    else:
        out.append("[\n")
        for i, x in enumerate(v):
            out.append(inner)
            _write(x, inner, len(inner), out)
            out.append(",\n" if i + 1 < len(v) else "\n")
        out.append(indent + "]")


def dumps(value):
    out = []
    _write(value, "", 0, out)
    return "".join(out) + "\n"


def with_header(value, generator):
    """`value` (a template root or a scene) with "generated_by" as its first key."""
    if "generated_by" in value:
        raise ValueError("the header is added here, not by the generator")
    return {"generated_by": generator, **value}


def write_all(files, generator, root=CONTENT):
    """Writes {path under content/: value} with the header naming `generator` ("tools/content/x.py")."""
    for rel, value in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(dumps(with_header(value, generator)))
