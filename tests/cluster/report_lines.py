#!/usr/bin/env python3
"""Reads --report files (JSON lines) strictly and prints one line per record:
"<status> <share> <source>", the source with json.dumps' escapes (with --messages first:
"<status> <source> <message>"). Fails on a line that is no
JSON object with the report's fields and types, or whose "bytes" are not the output's size for
a "done" record whose output still exists."""
import json
import re
import os
import sys

FIELDS = {"source": str, "output": (str, type(None)), "status": str, "message": str,
          "seconds": (int, float), "bytes": int, "wall": (int, float), "time": str, "host": str,
          "job": (str, type(None)), "task": (str, type(None)), "share": str,
          "path": (str, type(None))}
OPTIONAL = {"source_escaped": str, "output_escaped": str, "path_escaped": str}
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")

messages = sys.argv[1:2] == ["--messages"]
for path in sys.argv[2:] if messages else sys.argv[1:]:
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            where = "%s:%d" % (path, number)
            record = json.loads(raw.decode("utf-8", errors="strict"))
            if not set(FIELDS) <= set(record) <= set(FIELDS) | set(OPTIONAL):
                sys.exit("%s: fields %s" % (where, sorted(record)))
            for name, kind in list(FIELDS.items()) + list(OPTIONAL.items()):
                if name in record and not isinstance(record[name], kind):
                    sys.exit("%s: %s is %r" % (where, name, record[name]))
            if not TIME.match(record["time"]):
                sys.exit("%s: time %r" % (where, record["time"]))
            if record["status"] not in ("done", "skipped", "failed", "retry", "busy", "stopped"):
                sys.exit("%s: status %r" % (where, record["status"]))
            if not record["host"]:
                sys.exit("%s: no host" % where)
            if record["path"] is not None and not record["path"].startswith("/"):
                sys.exit("%s: path %r is not absolute" % (where, record["path"]))
            output = record["output"]
            if record["status"] == "done" and os.path.exists(output) and os.path.getsize(output) != record["bytes"]:
                sys.exit("%s: %d bytes, the output has %d" % (where, record["bytes"], os.path.getsize(output)))
            if messages:
                print(record["status"], json.dumps(record["source"]), record["message"])
            else:
                print(record["status"], record["share"], json.dumps(record["source"]))
