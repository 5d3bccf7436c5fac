#!/usr/bin/env python3
"""Checks the help project before it is compiled: every link, picture and style sheet a page
refers to is a file of the project (and every #anchor exists), every page is in the contents,
the contents and the index point at real topics, and each context number has its topic.

    check_pages.py path/to/brisola.hhp     prints the faults, exits 1 when there are any
    check_pages.py --self-test             shows that planted faults are found
"""

import html.parser
import os
import re
import sys
import tempfile
from urllib.parse import unquote, urlsplit

PAGE_EXTENSIONS = (".html", ".htm")
SOURCE_EXTENSIONS = PAGE_EXTENSIONS + (".css", ".png", ".svg", ".gif", ".jpg")


def read_project(hhp_path):
    sections, current = {}, None
    with open(hhp_path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1].upper()
                sections.setdefault(current, [])
            elif current:
                sections[current].append(line)
    options = dict(l.split("=", 1) for l in sections.get("OPTIONS", []) if "=" in l)
    aliases = dict(tuple(p.strip() for p in l.split("=", 1)) for l in sections.get("ALIAS", []))
    numbers = {}
    for l in sections.get("MAP", []):
        m = re.fullmatch(r"#define\s+(\w+)\s+(\d+)", l)
        numbers[m.group(1) if m else l] = int(m.group(2)) if m else None
    return options, sections.get("FILES", []), aliases, numbers


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.refs, self.anchors, self.locals = [], set(), []
        self.charset = None
        self.title = False
        self.untyped_sheets = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for key in ("id", "name"):
            if tag != "param" and tag != "meta" and a.get(key):
                self.anchors.add(a[key])
        if tag == "meta" and a.get("charset"):
            self.charset = a["charset"].lower()
        if tag == "title":
            self.title = True
        if tag == "a" and "href" in a:
            self.refs.append(("link", a["href"]))
        if tag in ("img", "script") and "src" in a:
            self.refs.append(("picture" if tag == "img" else "script", a["src"]))
        if tag == "link" and "href" in a:
            self.refs.append(("style sheet", a["href"]))
            # Qt's rich text loads a linked sheet only when its type is given.
            if (a.get("rel") or "").lower() == "stylesheet" and (a.get("type") or "").lower() != "text/css":
                self.untyped_sheets.append(a["href"])
        if tag == "param" and (a.get("name") or "").lower() == "local":
            self.locals.append(a.get("value") or "")


def parse(path):
    with open(path, "rb") as f:
        data = f.read()
    parser = PageParser()
    parser.feed(data.decode("utf-8"))
    parser.close()
    return parser


def check(hhp_path):
    root = os.path.dirname(os.path.abspath(hhp_path))
    faults = []
    options, files, aliases, numbers = read_project(hhp_path)
    listed = {os.path.normpath(f) for f in files}

    for f in files:
        if not os.path.isfile(os.path.join(root, f)):
            faults.append(f"[FILES] names {f}, which does not exist")
    for f in sorted(os.listdir(root)):
        if f.lower().endswith(SOURCE_EXTENSIONS) and f not in listed:
            faults.append(f"{f} lies in the project folder but is not in [FILES]")

    pages, anchors = {}, {}
    for f in files:
        path = os.path.join(root, f)
        if not f.lower().endswith(PAGE_EXTENSIONS) or not os.path.isfile(path):
            continue
        try:
            p = parse(path)
        except UnicodeDecodeError as e:
            faults.append(f"{f} is not UTF-8: {e}")
            continue
        pages[os.path.normpath(f)] = p
        anchors[os.path.normpath(f)] = p.anchors
        if p.charset != "utf-8":
            faults.append(f'{f} lacks <meta charset="utf-8">')
        if not p.title:
            faults.append(f"{f} has no <title>")
        for sheet in p.untyped_sheets:
            faults.append(f'{f}: style sheet {sheet} lacks type="text/css", so the help window ignores it')

    def resolve(origin, ref, what):
        parts = urlsplit(ref)
        if parts.scheme or parts.netloc:
            return f"{origin}: {what} {ref} leaves the help file"
        target = os.path.normpath(os.path.join(os.path.dirname(origin), unquote(parts.path))) \
            if parts.path else os.path.normpath(origin)
        if target not in listed:
            return f"{origin}: {what} {ref} is not a file of the project"
        if parts.fragment and target in anchors and parts.fragment not in anchors[target]:
            return f"{origin}: {what} {ref} names an anchor that {target} lacks"
        return None

    for name, p in pages.items():
        for what, ref in p.refs:
            fault = resolve(name, ref, what)
            if fault:
                faults.append(fault)

    for f in files:
        if f.lower().endswith(".css") and os.path.isfile(os.path.join(root, f)):
            with open(os.path.join(root, f), encoding="utf-8") as css:
                for ref in re.findall(r"url\(\s*['\"]?([^'\")]+)", css.read()):
                    fault = resolve(f, ref, "picture")
                    if fault:
                        faults.append(fault)

    in_contents = set()
    for key in ("Contents file", "Index file"):
        sitemap = options.get(key)
        if not sitemap or not os.path.isfile(os.path.join(root, sitemap)):
            faults.append(f"[OPTIONS] {key} is missing or names no file")
            continue
        entries = parse(os.path.join(root, sitemap)).locals
        if not entries:
            faults.append(f"{sitemap} has no entries")
        for ref in entries:
            fault = resolve(sitemap, ref, "entry")
            if fault:
                faults.append(fault)
            if key == "Contents file":
                in_contents.add(os.path.normpath(urlsplit(ref).path))
    if options.get("Contents file"):
        for name in pages:
            if name not in in_contents:
                faults.append(f"{name} is not in the contents")

    default = options.get("Default topic")
    if not default or os.path.normpath(default) not in pages:
        faults.append(f"[OPTIONS] Default topic {default} is not a page of the project")

    for alias, target in aliases.items():
        if os.path.normpath(target) not in pages:
            faults.append(f"[ALIAS] {alias} points at {target}, which is not a page")
        if numbers.get(alias) is None:
            faults.append(f"[ALIAS] {alias} has no context number in [MAP]")
    for name, number in numbers.items():
        if number is None:
            faults.append(f"[MAP] line {name} is not '#define NAME number'")
        elif name not in aliases:
            faults.append(f"[MAP] {name} has no topic in [ALIAS]")
    given = [n for n in numbers.values() if n is not None]
    if len(given) != len(set(given)):
        faults.append("[MAP] gives one context number to several topics")
    return faults


PAGE = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>t</title></head><body>{}</body></html>'
SITEMAP = '<html><body><ul>{}</ul></body></html>'
ENTRY = '<li><object type="text/sitemap"><param name="Name" value="x"><param name="Local" value="{}"></object>'


def self_test():
    """A clean small project passes; each planted fault is reported."""
    plants = {
        "broken link": ('<a href="nowhere.html">x</a>', "nowhere.html is not a file"),
        "missing anchor": ('<a href="b.html#gone">x</a>', "anchor that b.html lacks"),
        "missing picture": ('<img src="pic.png" alt="">', "pic.png is not a file"),
        "outside link": ('<a href="http://example.org/">x</a>', "leaves the help file"),
        "untyped style sheet": ('<link rel="stylesheet" href="b.html">', 'lacks type="text/css"'),
    }
    def build(folder, body_a, contents, alias_map):
        with open(os.path.join(folder, "a.html"), "w", encoding="utf-8") as f:
            f.write(PAGE.format(body_a))
        with open(os.path.join(folder, "b.html"), "w", encoding="utf-8") as f:
            f.write(PAGE.format('<h2 id="here">b</h2><a href="a.html">back</a>'))
        for name in ("t.hhc", "t.hhk"):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(SITEMAP.format("".join(ENTRY.format(e) for e in contents)))
        with open(os.path.join(folder, "t.hhp"), "w", encoding="utf-8") as f:
            f.write("[OPTIONS]\nContents file=t.hhc\nIndex file=t.hhk\nDefault topic=a.html\n"
                    "[FILES]\na.html\nb.html\n" + alias_map)
        return check(os.path.join(folder, "t.hhp"))

    failures = []
    good_map = "[ALIAS]\nIDH_A=a.html\n[MAP]\n#define IDH_A 10\n"
    with tempfile.TemporaryDirectory() as d:
        faults = build(d, '<a href="b.html#here">b</a>', ["a.html", "b.html#here"], good_map)
        if faults:
            failures.append(f"clean project reported {faults}")
    for label, (body, expected) in plants.items():
        with tempfile.TemporaryDirectory() as d:
            faults = build(d, body, ["a.html", "b.html"], good_map)
            if not any(expected in f for f in faults):
                failures.append(f"{label}: expected '{expected}', got {faults}")
    cases = {
        "page missing from contents": (["a.html"], good_map, "b.html is not in the contents"),
        "contents entry to no page": (["a.html", "b.html", "c.html"], good_map, "c.html is not a file"),
        "alias without number": (["a.html", "b.html"], "[ALIAS]\nIDH_A=a.html\n", "no context number"),
        "alias to no page": (["a.html", "b.html"], "[ALIAS]\nIDH_A=z.html\n[MAP]\n#define IDH_A 1\n",
                             "not a page"),
    }
    for label, (contents, alias_map, expected) in cases.items():
        with tempfile.TemporaryDirectory() as d:
            faults = build(d, "", contents, alias_map)
            if not any(expected in f for f in faults):
                failures.append(f"{label}: expected '{expected}', got {faults}")
    for f in failures:
        print("self-test:", f)
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2 or not os.path.isfile(argv[1]):
        print(__doc__)
        return 2
    faults = check(argv[1])
    for f in faults:
        print(f)
    if not faults:
        print(f"{argv[1]}: every link, picture, contents and index entry resolves")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
