#!/usr/bin/env python3
"""The reports and plots of kest-batch, read back as a reader gets them: the PDF's text
(pdftotext) holds the sample fields, every fitted trap's numbers and every warning, with the
page and image counts its sections give; the HTML file is well-formed and holds the same with
its images inside; the plots are the files their names ask for.

usage: report_test.py KEST_BATCH EXAMPLES_DIR PROGRAM_VERSION
Exit 77 (skipped) where poppler-utils is missing."""

import hashlib
import html
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ElementTree

KEST_BATCH, EXAMPLES, VERSION = sys.argv[1:4]
if not all(shutil.which(tool) for tool in ("pdftotext", "pdfinfo", "pdfimages")):
    print("poppler-utils (pdftotext, pdfinfo, pdfimages) is not installed")
    sys.exit(77)
EXAMPLE = os.path.join(EXAMPLES, "two-trap.DIS0")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args, expect=0):
    done = subprocess.run([KEST_BATCH, *args], capture_output=True, text=True)
    if done.returncode != expect:
        sys.exit(f"kest-batch {' '.join(args)} exited {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


def flat(text):
    """Text as read: ligatures undone, every run of blanks and line ends one blank."""
    return " ".join(unicodedata.normalize("NFKC", text).split())


def pdf_text(path):
    return flat(subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True).stdout)


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def pdf_images(path):
    listing = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True, check=True).stdout
    return sum(1 for line in listing.splitlines()[2:] if line.split()[2] == "image")


class WellFormed(html.parser.HTMLParser):
    """Every element closed in order (void elements written as <x />), the text collected."""

    VOID = {"meta", "img", "br"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open, self.errors, self.text, self.images, self.warnings = [], [], [], [], []
        self.in_warning = False

    def handle_starttag(self, tag, attrs):
        if tag in self.VOID:
            self.errors.append(f"<{tag}> not written as <{tag} />")
            return
        self.open.append(tag)
        if tag == "li" and "ul" in self.open:
            self.in_warning = True
            self.warnings.append("")

    def handle_startendtag(self, tag, attrs):
        if tag == "img":
            self.images.append(dict(attrs).get("src", ""))

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            self.errors.append(f"</{tag}> closes <{self.open[-1] if self.open else None}>")
            return
        self.open.pop()
        if tag == "li":
            self.in_warning = False

    def handle_data(self, data):
        if "style" not in self.open:
            self.text.append(data)
        if self.in_warning:
            self.warnings[-1] += data


def read_html(path):
    with open(path, encoding="utf-8") as f:
        content = f.read()
    parser = WellFormed()
    parser.feed(content)
    parser.close()
    check(not parser.errors, f"{path}: not well-formed: {parser.errors[:3]}")
    check(not parser.open, f"{path}: left open: {parser.open}")
    try:
        ElementTree.fromstring(content.replace("<!DOCTYPE html>", ""))
    except ElementTree.ParseError as e:
        failures.append(f"{path}: not well-formed XHTML: {e}")
    return parser, flat(" ".join(parser.text))


def header_fields(path):
    """The "% Key: value" lines of a file's header."""
    fields = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not line.startswith("%"):
                break
            key, sep, value = line[2:].rstrip("\r\n").partition(": ")
            if sep:
                fields.setdefault(key, []).append(value)
    return fields


def fit_rows(path):
    with open(path, encoding="latin-1") as f:
        return [line.split() for line in f if line.strip() and not line.startswith("%")]


SAMPLE_KEYS = ["Name of measurement", "Date of measurement", "Sample number", "Material",
               "Measurement temperature [K]", "Junction area [mm^2]", "Sample thickness [nm]",
               "Charge voltage [V]", "Charging time [s]", "Discharge voltage [V]"]


def check_analysis_report(name, args, pages, images):
    """A report with --out-dir: its text against the stage files written beside it."""
    work = tempfile.mkdtemp(prefix="kest-report-")
    try:
        stage = os.path.join(work, "stage")
        done = run("report", EXAMPLE, *args, "-o", os.path.join(work, "r.pdf"), "--out-dir", stage)
        run("report", EXAMPLE, *args, "-o", os.path.join(work, "r.html"))
        check(done.stderr.strip() == "" or "warning" in done.stderr, f"{name}: stderr: {done.stderr!r}")
        pdf = pdf_text(os.path.join(work, "r.pdf"))
        parser, page = read_html(os.path.join(work, "r.html"))

        expected = []
        dis0 = header_fields(os.path.join(stage, "two-trap.DIS0"))
        expected += [dis0[key][0] for key in SAMPLE_KEYS if dis0.get(key, [""])[0]]
        expected.append(hashlib.sha256(open(EXAMPLE, "rb").read()).hexdigest())
        expected.append("KEST " + VERSION)
        warnings = []
        fit_path = os.path.join(stage, "two-trap.Fit")
        if os.path.exists(fit_path):
            for row in fit_rows(fit_path):
                expected += [value for value in row if value != "nan"]
            warnings += ["Trap fit: " + w for w in header_fields(fit_path).get("Warning", [])]
        for text, form in ((pdf, "PDF"), (page, "HTML")):
            for value in expected + warnings:
                check(flat(value) in text, f"{name}: the {form} lacks '{value}'")
        # Every warning the report lists is one of the fit's or a KEST peak's, and the fit's
        # are all there.
        listed = [flat(w) for w in parser.warnings]
        for w in warnings:
            check(flat(w) in listed, f"{name}: warning not listed: {w}")
        for w in listed:
            check(w.startswith("Trap fit: ") or re.match(r"Analysis \d, peak \d: Not finished", w),
                  f"{name}: unexpected warning: {w}")
        check(pdf_pages(os.path.join(work, "r.pdf")) == pages,
              f"{name}: {pdf_pages(os.path.join(work, 'r.pdf'))} pages, expected {pages}")
        check(pdf_images(os.path.join(work, "r.pdf")) == images,
              f"{name}: {pdf_images(os.path.join(work, 'r.pdf'))} images in the PDF, expected {images}")
        check(len(parser.images) == images, f"{name}: {len(parser.images)} images in the HTML, expected {images}")
        check(all(src.startswith("data:image/png;base64,") for src in parser.images), f"{name}: an image is not inside")
        return pdf, listed
    finally:
        shutil.rmtree(work)


# The whole analysis: the sample, both signals, three sweeps, the fit with its spectrum.
full, _ = check_analysis_report("full", ["--eref2", "0.01"], pages=8, images=8)
for heading in ("Discharge current", "KEST signal", "e_ref sweeps", "Fitted traps", "Models tried",
                "Leakage, chi-square and charge balance", "Rate spectrum", "How to read this"):
    check(heading in full, f"full: no '{heading}'")
# What was not computed is left out: one signal, no sweeps, no fit.
short, _ = check_analysis_report("short", ["--no-sweeps", "--no-fit"], pages=3, images=2)
for heading in ("e_ref sweeps", "Fitted traps", "Rate spectrum", "Trap fit:"):
    check(heading not in short, f"short: has '{heading}'")
# A record cut before the slow trap has finished: the fit's warnings and the KEST peak's.
_, cut = check_analysis_report("cut", ["--range", "0:100", "--no-sweeps"], pages=5, images=4)
check(any(w.startswith("Trap fit: ") for w in cut), "cut: no warning of the fit")
check(any(w.startswith("Analysis 1, peak 1: Not finished") for w in cut), "cut: no warning of the KEST peak")

# A temperature series: its report and its Arrhenius chart in each form.
work = tempfile.mkdtemp(prefix="kest-series-")
try:
    series = sorted(os.path.join(EXAMPLES, "series", f) for f in os.listdir(os.path.join(EXAMPLES, "series")))
    out = lambda name: os.path.join(work, name)
    run("series", *series, "-o", out("s.csv"), "--arrhenius", out("a.csv"), "--report", out("s.pdf"),
        "--plot", out("a.svg"))
    run("series", *series, "-o", out("s2.csv"), "--report", out("s.html"), "--plot", out("a.png"))
    text = pdf_text(out("s.pdf"))
    parser, page = read_html(out("s.html"))
    for path in series:
        # A file name may wrap at its dot in a narrow column of the PDF.
        for form, content in (("PDF", text.replace(" ", "")), ("HTML", page)):
            check(os.path.basename(path) in content, f"series {form}: no {os.path.basename(path)}")
    with open(out("a.csv")) as f:
        rows = [line.strip().split(",") for line in f][1:]
    for row in rows:
        energy = f"{float(row[1]):.4f}"
        for form, content in (("PDF", text), ("HTML", page)):
            check(energy in content, f"series {form}: no E_a {energy}")
    for heading in ("Arrhenius plot", "Rate map", "Tracks", "Traps of each file", "Flags"):
        check(heading in text, f"series PDF: no '{heading}'")
    check(pdf_images(out("s.pdf")) == 2, f"series: {pdf_images(out('s.pdf'))} images, expected 2")
    check(len(parser.images) == 2, "series HTML: not 2 images")
    ElementTree.parse(out("a.svg"))
    check(open(out("a.png"), "rb").read(8) == b"\x89PNG\r\n\x1a\n", "series --plot: not a PNG")
finally:
    shutil.rmtree(work)

# The fit's plot in each form, the same drawing.
work = tempfile.mkdtemp(prefix="kest-plot-")
try:
    for ending, start in ((".png", b"\x89PNG"), (".svg", b"<?xml"), (".pdf", b"%PDF")):
        plot = os.path.join(work, "fit" + ending)
        run("fit", EXAMPLE, "-o", os.path.join(work, "f" + ending + ".Fit"), "--plot", plot)
        check(open(plot, "rb").read(len(start)) == start, f"fit --plot {ending}: starts otherwise")
    check(pdf_pages(os.path.join(work, "fit.pdf")) == 1, "fit --plot .pdf: not one page")
    check("Residual / sigma" in pdf_text(os.path.join(work, "fit.pdf")), "fit --plot .pdf: no residuals")
finally:
    shutil.rmtree(work)

for failure in failures:
    print("FAIL:", failure)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
