#!/usr/bin/python3
"""Checks a workbook against the rules of the format itself, written apart from the
program's writer: the ZIP container (stored or deflated entries, CRCs), the content
types of every part, the relationships and where they lead, the workbook's sheets, the
worksheet's element order, rows and cells, cell types and their values, styles and
shared strings.

Usage: xlsxcheck.py FILE
Prints one JSON object: {"errors": [...], "sheets": [names], "cells": {sheet: {ref: [kind, value]}}}
with kind one of number, string, bool, date, error, empty. Exit status 0 when it could
read the file at all (errors are in the JSON), 2 otherwise.
"""

import datetime
import json
import math
import posixpath
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
RT = REL_NS + "/"
CT_REL = "application/vnd.openxmlformats-package.relationships+xml"
CT_BY_REL = {
    RT + "officeDocument": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    RT + "worksheet": "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
    RT + "styles": "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
    RT + "sharedStrings": "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
    RT + "theme": "application/vnd.openxmlformats-officedocument.theme+xml",
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties":
        "application/vnd.openxmlformats-package.core-properties+xml",
    RT + "extended-properties": "application/vnd.openxmlformats-officedocument.extended-properties+xml",
}
# Children of CT_Worksheet in the order the schema requires.
WORKSHEET_ORDER = [
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
    "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
    "legacyDrawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst",
]
WORKBOOK_ORDER = [
    "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets",
    "functionGroups", "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews",
    "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects",
    "extLst",
]
CELL_TYPES = {"b", "d", "e", "inlineStr", "n", "s", "str"}
ERRORS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"}
# xsd:double without the special values, which no spreadsheet program accepts in a cell.
DOUBLE = re.compile(r"^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$")
CELL_REF = re.compile(r"^([A-Z]{1,3})([1-9]\d*)$")
BUILTIN_DATE_FORMATS = set(range(14, 23)) | {45, 46, 47}
MAX_ROW = 1048576
MAX_COL = 16384

errors = []


def err(text):
    errors.append(text)


def q(ns, tag):
    return "{%s}%s" % (ns, tag)


def local(tag):
    return tag.split("}", 1)[1] if "}" in tag else tag


def column_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + (ord(ch) - ord("A") + 1)
    return n


def letters(column):
    text = ""
    while column > 0:
        column, rest = divmod(column - 1, 26)
        text = chr(ord("A") + rest) + text
    return text


def check_order(parent, order, what):
    last = -1
    for child in parent:
        name = local(child.tag)
        if name not in order:
            err("%s: unknown element %s" % (what, name))
            continue
        at = order.index(name)
        if at < last:
            err("%s: element %s out of order" % (what, name))
        last = at


def parse(zf, name):
    data = zf.read(name)
    if data.startswith(b"<?xml"):
        decl = data[: data.find(b"?>") + 2]
        m = re.search(rb'encoding="([^"]+)"', decl)
        if m and m.group(1).upper() not in (b"UTF-8", b"UTF8"):
            err("%s: encoding %s" % (name, m.group(1).decode()))
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        err("%s: not UTF-8: %s" % (name, e))
    try:
        return ET.fromstring(data)
    except ET.ParseError as e:
        err("%s: not well-formed: %s" % (name, e))
        return None


def rels_of(zf, names, part):
    """Relationships of a part: {Id: (Type, target part name)}."""
    folder, base = posixpath.split(part)
    rels_name = posixpath.join(folder, "_rels", base + ".rels")
    if rels_name not in names:
        return {}
    root = parse(zf, rels_name)
    if root is None:
        return {}
    if root.tag != q(PKG_REL, "Relationships"):
        err("%s: root is %s" % (rels_name, root.tag))
    result = {}
    for r in root:
        if r.tag != q(PKG_REL, "Relationship"):
            err("%s: element %s" % (rels_name, r.tag))
            continue
        rid, rtype, target = r.get("Id"), r.get("Type"), r.get("Target")
        if not rid or not rtype or target is None:
            err("%s: relationship without Id, Type or Target" % rels_name)
            continue
        if rid in result:
            err("%s: Id %s twice" % (rels_name, rid))
        if r.get("TargetMode") == "External":
            result[rid] = (rtype, None)
            continue
        if target.startswith("/"):
            resolved = target[1:]
        else:
            resolved = posixpath.normpath(posixpath.join(folder, target))
        if resolved not in names:
            err("%s: target %s (%s) is no part" % (rels_name, target, resolved))
        result[rid] = (rtype, resolved)
    return result


def check_content_types(zf, names):
    if "[Content_Types].xml" not in names:
        err("no [Content_Types].xml")
        return {}
    root = parse(zf, "[Content_Types].xml")
    if root is None:
        return {}
    if root.tag != q(CT_NS, "Types"):
        err("[Content_Types].xml: root is %s" % root.tag)
    defaults, overrides = {}, {}
    for e in root:
        if e.tag == q(CT_NS, "Default"):
            ext = (e.get("Extension") or "").lower()
            if not ext or not e.get("ContentType"):
                err("Default without Extension or ContentType")
            if ext in defaults:
                err("Default for %s twice" % ext)
            defaults[ext] = e.get("ContentType")
        elif e.tag == q(CT_NS, "Override"):
            part = e.get("PartName") or ""
            if not part.startswith("/") or not e.get("ContentType"):
                err("Override %r: PartName must start with / and have a ContentType" % part)
            key = part[1:].lower()
            if key in overrides:
                err("Override for %s twice" % part)
            if key not in {n.lower() for n in names}:
                err("Override for %s, which is no part" % part)
            overrides[key] = e.get("ContentType")
        else:
            err("[Content_Types].xml: element %s" % e.tag)
    types = {}
    for n in names:
        if n == "[Content_Types].xml" or n.endswith("/"):
            continue
        ext = n.rsplit(".", 1)[-1].lower() if "." in posixpath.basename(n) else ""
        t = overrides.get(n.lower(), defaults.get(ext))
        if t is None:
            err("part %s has no content type" % n)
        types[n] = t
        if n.endswith(".rels") and t != CT_REL:
            err("relationship part %s has type %s" % (n, t))
    return types


def check_styles(zf, part):
    """Count of cell formats and the set of those that show a date."""
    if part is None:
        return 0, set()
    root = parse(zf, part)
    if root is None:
        return 0, set()
    if root.tag != q(MAIN, "styleSheet"):
        err("%s: root is %s" % (part, root.tag))
    custom = {}
    fmts = root.find(q(MAIN, "numFmts"))
    if fmts is not None:
        for f in fmts:
            fid = int(f.get("numFmtId", "-1"))
            if fid in custom:
                err("%s: numFmt %d twice" % (part, fid))
            custom[fid] = f.get("formatCode", "")
        if fmts.get("count") is not None and int(fmts.get("count")) != len(fmts):
            err("%s: numFmts count %s for %d" % (part, fmts.get("count"), len(fmts)))
    xfs = root.find(q(MAIN, "cellXfs"))
    if xfs is None:
        err("%s: no cellXfs" % part)
        return 0, set()
    if xfs.get("count") is not None and int(xfs.get("count")) != len(xfs):
        err("%s: cellXfs count %s for %d" % (part, xfs.get("count"), len(xfs)))
    dates = set()
    for i, xf in enumerate(xfs):
        fid = int(xf.get("numFmtId", "0"))
        if fid >= 164 and fid not in custom:
            err("%s: xf %d uses undefined numFmt %d" % (part, i, fid))
        code = re.sub(r'"[^"]*"|\[[^\]]*\]|\\.', "", custom.get(fid, ""))
        if fid in BUILTIN_DATE_FORMATS or re.search(r"[ymdhs]", code, re.I):
            dates.add(i)
    return len(xfs), dates


def check_shared_strings(zf, part):
    if part is None:
        return []
    root = parse(zf, part)
    if root is None:
        return []
    if root.tag != q(MAIN, "sst"):
        err("%s: root is %s" % (part, root.tag))
    texts = []
    for si in root:
        parts = []
        for child in si:
            if child.tag == q(MAIN, "t"):
                parts.append(child.text or "")
            elif child.tag == q(MAIN, "r"):
                parts.extend(t.text or "" for t in child.iter(q(MAIN, "t")))
        texts.append("".join(parts))
    unique = root.get("uniqueCount")
    if unique is not None and int(unique) != len(texts):
        err("%s: uniqueCount %s for %d" % (part, unique, len(texts)))
    return texts


def serial_to_iso(value):
    # The 1900 date system; serial 60 is the non-existent 1900-02-29.
    days = math.floor(value)
    base = datetime.datetime(1899, 12, 30) if value >= 61 else datetime.datetime(1899, 12, 31)
    moment = base + datetime.timedelta(days=days, seconds=round((value - days) * 86400, 3))
    return moment.isoformat(sep=" ")


def check_sheet(zf, part, name, style_count, date_styles, shared):
    root = parse(zf, part)
    cells = {}
    if root is None:
        return cells
    if root.tag != q(MAIN, "worksheet"):
        err("%s: root is %s" % (part, root.tag))
        return cells
    check_order(root, WORKSHEET_ORDER, part)
    cols = root.find(q(MAIN, "cols"))
    if cols is not None:
        if len(cols) == 0:
            err("%s: cols without a col" % part)
        last = 0
        for col in cols:
            lo, hi = int(col.get("min", "0")), int(col.get("max", "0"))
            if not (1 <= lo <= hi <= MAX_COL) or lo <= last:
                err("%s: col %s-%s overlaps or is out of range" % (part, lo, hi))
            if col.get("width") is not None and float(col.get("width")) < 0:
                err("%s: negative column width" % part)
            last = hi
    data = root.find(q(MAIN, "sheetData"))
    if data is None:
        err("%s: no sheetData" % part)
        return cells
    last_row = 0
    used = []
    for row in data:
        if row.tag != q(MAIN, "row"):
            err("%s: %s in sheetData" % (part, row.tag))
            continue
        r = row.get("r")
        rn = int(r) if r and r.isdigit() else last_row + 1
        if rn <= last_row or rn > MAX_ROW:
            err("%s: row %s after row %d" % (part, r, last_row))
        last_row = rn
        last_col = 0
        for c in row:
            if c.tag != q(MAIN, "c"):
                err("%s: %s in row %d" % (part, c.tag, rn))
                continue
            ref = c.get("r")
            m = CELL_REF.match(ref or "")
            if ref is None:
                # The reference is optional: such a cell follows the one before it.
                cn = last_col + 1
                ref = letters(cn) + str(rn)
            elif not m:
                err("%s: cell reference %r" % (part, ref))
                continue
            else:
                cn = column_number(m.group(1))
                if int(m.group(2)) != rn:
                    err("%s: cell %s in row %d" % (part, ref, rn))
            if cn <= last_col or cn > MAX_COL:
                err("%s: cell %s after column %d" % (part, ref, last_col))
            last_col = cn
            t = c.get("t", "n")
            if t not in CELL_TYPES:
                err("%s: cell %s of type %r" % (part, ref, t))
                continue
            style = int(c.get("s", "0"))
            if c.get("s") is not None and style >= style_count:
                err("%s: cell %s uses style %d of %d" % (part, ref, style, style_count))
            v = c.find(q(MAIN, "v"))
            inline = c.find(q(MAIN, "is"))
            text = v.text if v is not None else None
            if t != "inlineStr" and inline is not None:
                err("%s: cell %s of type %s holds an inline string" % (part, ref, t))
            if t == "inlineStr":
                if inline is None or v is not None:
                    err("%s: inline string cell %s without <is> or with <v>" % (part, ref))
                    continue
                value = ("string", "".join(x.text or "" for x in inline.iter(q(MAIN, "t"))))
            elif text is None:
                value = ("empty", None)
            elif t == "n":
                if not DOUBLE.match(text) or not math.isfinite(float(text)):
                    err("%s: number cell %s holds %r" % (part, ref, text))
                    continue
                number = float(text)
                value = ("date", serial_to_iso(number)) if style in date_styles else ("number", number)
            elif t == "s":
                if not text.isdigit() or int(text) >= len(shared):
                    err("%s: shared string cell %s holds %r of %d" % (part, ref, text, len(shared)))
                    continue
                value = ("string", shared[int(text)])
            elif t == "str":
                value = ("string", text)
            elif t == "b":
                if text not in ("0", "1"):
                    err("%s: bool cell %s holds %r" % (part, ref, text))
                value = ("bool", text == "1")
            elif t == "d":
                try:
                    value = ("date", datetime.datetime.fromisoformat(text).isoformat(sep=" "))
                except ValueError:
                    err("%s: date cell %s holds %r" % (part, ref, text))
                    continue
            else:
                if text not in ERRORS:
                    err("%s: error cell %s holds %r" % (part, ref, text))
                value = ("error", text)
            cells[ref] = list(value)
            used.append((rn, cn))
    dimension = root.find(q(MAIN, "dimension"))
    if dimension is not None:
        # The used range: the smallest box around every cell ("A1" for an empty sheet).
        box = "A1"
        if used:
            top, bottom = min(r for r, _ in used), max(r for r, _ in used)
            left, right = min(c for _, c in used), max(c for _, c in used)
            box = "%s%d" % (letters(left), top)
            if (top, left) != (bottom, right):
                box += ":%s%d" % (letters(right), bottom)
        if dimension.get("ref") != box:
            err("%s: dimension %s, the cells span %s" % (part, dimension.get("ref"), box))
    return cells


def main(path):
    try:
        zf = zipfile.ZipFile(path)
    except (OSError, zipfile.BadZipFile) as e:
        print(json.dumps({"errors": ["not a ZIP file: %s" % e]}))
        return 2
    names = zf.namelist()
    if len(set(names)) != len(names):
        err("an entry name twice")
    for info in zf.infolist():
        if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            err("%s: compression method %d" % (info.filename, info.compress_type))
        if info.filename.startswith("/") or "\\" in info.filename:
            err("%s: no relative forward-slash name" % info.filename)
    bad = zf.testzip()
    if bad is not None:
        err("%s: CRC or data wrong" % bad)
    types = check_content_types(zf, names)

    package = rels_of(zf, names, "")
    office = [t for (rt, t) in package.values() if rt == RT + "officeDocument"]
    if len(office) != 1:
        err("%d officeDocument relationships" % len(office))
        print(json.dumps({"errors": errors}))
        return 0
    for rtype, target in package.values():
        if target and rtype in CT_BY_REL and types.get(target) != CT_BY_REL[rtype]:
            err("%s: content type %s for a %s part" % (target, types.get(target), rtype.rsplit("/", 1)[-1]))
    workbook_part = office[0]
    workbook = parse(zf, workbook_part)
    sheets_out, cells_out = [], {}
    if workbook is None:
        print(json.dumps({"errors": errors}))
        return 0
    if workbook.tag != q(MAIN, "workbook"):
        err("%s: root is %s" % (workbook_part, workbook.tag))
    check_order(workbook, WORKBOOK_ORDER, workbook_part)
    wrels = rels_of(zf, names, workbook_part)
    for rtype, target in wrels.values():
        if target and rtype in CT_BY_REL and types.get(target) != CT_BY_REL[rtype]:
            err("%s: content type %s for a %s part" % (target, types.get(target), rtype.rsplit("/", 1)[-1]))
    styles = [t for (rt, t) in wrels.values() if rt == RT + "styles"]
    strings = [t for (rt, t) in wrels.values() if rt == RT + "sharedStrings"]
    style_count, date_styles = check_styles(zf, styles[0] if styles else None)
    shared = check_shared_strings(zf, strings[0] if strings else None)
    sheets = workbook.find(q(MAIN, "sheets"))
    if sheets is None or len(sheets) == 0:
        err("workbook without sheets")
        sheets = []
    seen_names, seen_ids = set(), set()
    for s in sheets:
        name, sid, rid = s.get("name"), s.get("sheetId"), s.get(q(REL_NS, "id"))
        if not name or len(name) > 31 or re.search(r"[\[\]:*?/\\]", name) or name.startswith("'") \
                or name.endswith("'"):
            err("sheet name %r" % name)
        if (name or "").lower() in seen_names:
            err("sheet name %r twice" % name)
        seen_names.add((name or "").lower())
        if not sid or not sid.isdigit() or int(sid) < 1 or sid in seen_ids:
            err("sheet %r: sheetId %r" % (name, sid))
        seen_ids.add(sid)
        rel = wrels.get(rid)
        if rel is None or rel[0] != RT + "worksheet" or rel[1] is None:
            err("sheet %r: r:id %r is no worksheet relationship" % (name, rid))
            continue
        sheets_out.append(name)
        cells_out[name] = check_sheet(zf, rel[1], name, style_count, date_styles, shared)
    print(json.dumps({"errors": errors, "sheets": sheets_out, "cells": cells_out}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
