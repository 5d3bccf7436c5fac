#!/usr/bin/env python3
"""Reads --report files (JSON lines) strictly and prints one line per record:
"<status> <share> <source>", the source with json.dumps' escapes. Fails on a line that is no
JSON object with the report's fields and types, or whose "bytes" are not the output's size for
a "done" record whose output still exists."""
import json
import os
import sys

FIELDS = {"source": str, "output": (str, type(None)), "status": str, "message": str,
          "seconds": (int, float), "bytes": int, "wall": (int, float), "host": str, "share": str}

for path in sys.argv[1:]:
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            where = "%s:%d" % (path, number)
            record = json.loads(raw.decode("utf-8", errors="strict"))
            if set(record) != set(FIELDS):
                sys.exit("%s: fields %s" % (where, sorted(record)))
            for name, kind in FIELDS.items():
                if not isinstance(record[name], kind):
                    sys.exit("%s: %s is %r" % (where, name, record[name]))
            if record["status"] not in ("done", "skipped", "failed", "stopped"):
                sys.exit("%s: status %r" % (where, record["status"]))
            if not record["host"]:
                sys.exit("%s: no host" % where)
            output = record["output"]
            if record["status"] == "done" and os.path.exists(output) and os.path.getsize(output) != record["bytes"]:
                sys.exit("%s: %d bytes, the output has %d" % (where, record["bytes"], os.path.getsize(output)))
            print(record["status"], record["share"], json.dumps(record["source"]))
