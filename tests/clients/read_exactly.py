"""The README's lines for pandas and R read the batch tool's files as it says.

    read_exactly.py VERDALIS_BATCH README.md

Runs the two blocks after the README's "<!-- read in pandas -->" and
"<!-- read in R -->" markers as written, in folders holding a batch's
runs.csv and stats.csv, and checks every value and every column's type
against the text of the files (Python's float() rounds correctly): pandas
reads every value exactly; R every integer, and every number to within a
unit in the last place, as R's own parser is not correctly rounded.

Then --seed-column tables of seeds below and above 2^63, each read by the
README's lines (pandas, and R's "read --seed-column tables in R") and
concatenated as the README says (pd.concat, rbind): every seed must stay
exact. Last, it prints what the README says of pandas' default parser and
of groupby().std() against the file's sd.
"""
import csv
import math
import os
import re
import subprocess
import sys
import tempfile

BATCH, README = (os.path.abspath(a) for a in sys.argv[1:3])

# A sweep with fractional means; one run a combination (sd all NA, means
# whole); the same compressed.
CASES = {
    "sweep": (["--percent", "10:20:90", "--death-age", "5,30", "--runs", "7", "--steps", "300"], ""),
    "one run": (["--percent", "50", "--runs", "1", "--steps", "60"], ""),
    "gzip": (["--percent", "30,60", "--runs", "3", "--steps", "80"], ".gz"),
    "zstd": (["--percent", "30,60", "--runs", "3", "--steps", "80"], ".zst"),
}
INTEGER = {"seed", "run", "percent", "death_age", "random_cells", "step", "live", "n", "min", "max"}


def block(marker):
    """The indented code block that follows the marker."""
    text = open(README, encoding="utf-8").read()
    after = text[text.index("<!-- %s -->" % marker):]
    lines = re.search(r"\n\n((?:    .*\n|\n)+)", after).group(1)
    return "\n".join(line[4:] for line in lines.rstrip().split("\n")) + "\n"


def rows(path):
    opener = {"": open}
    if path.endswith(".gz"):
        import gzip
        return list(csv.DictReader(l for l in gzip.open(path, "rt") if not l.startswith("#")))
    if path.endswith(".zst"):
        raw = subprocess.run(["zstd", "-dc", path], check=True, capture_output=True, text=True).stdout
        return list(csv.DictReader(l for l in raw.splitlines(True) if not l.startswith("#")))
    with opener[""](path) as f:
        return list(csv.DictReader(l for l in f if not l.startswith("#")))


def expected_value(column, text):
    if text == "NA":
        return math.nan
    return int(text) if column in INTEGER else float(text)


def same(a, b, ulps):
    if isinstance(a, float) and math.isnan(a):
        return isinstance(b, float) and math.isnan(b)
    if isinstance(a, int) or ulps == 0:
        return a == b
    return not math.isnan(b) and abs(a - b) <= ulps * math.ulp(a)


failures = []
off = {}  # reader -> numbers a unit in the last place off, numbers read


def check(case, reader, name, got_columns, got_types, got_values, path):
    ulps = 1 if reader == "R" else 0
    want = rows(path)
    if got_columns != list(want[0].keys()):
        failures.append("%s, %s, %s: columns %s" % (case, reader, name, got_columns))
        return
    for column, kind in zip(got_columns, got_types):
        if kind != ("integer" if column in INTEGER else "number"):
            failures.append("%s, %s, %s: column %s reads as %s" % (case, reader, name, column, kind))
    for column in got_columns:
        for i, (row, value) in enumerate(zip(want, got_values[column])):
            expected = expected_value(column, row[column])
            if isinstance(expected, float) and not math.isnan(expected):
                counts = off.setdefault(reader, [0, 0])
                counts[0] += expected != value
                counts[1] += 1
            if not same(expected, value, ulps):
                failures.append("%s, %s, %s: row %d, %s: %r for %r"
                                % (case, reader, name, i + 1, column, value, row[column]))
                break
        if len(got_values[column]) != len(want):
            failures.append("%s, %s, %s: %d rows" % (case, reader, name, len(got_values[column])))


def in_pandas(case, folder, suffix):
    code = block("read in pandas").replace('.csv"', '.csv%s"' % suffix)
    scope = {}
    exec(compile(code, "README (pandas)", "exec"), scope)  # in the batch's folder
    for name in ("table", "stats"):
        frame = scope[name]
        types = ["integer" if str(t) in ("int64", "uint64") else
                 "number" if str(t) == "float64" else str(t) for t in frame.dtypes]
        values = {c: [v.item() if hasattr(v, "item") else v for v in frame[c]] for c in frame.columns}
        check(case, "pandas", name, list(frame.columns), types, values,
              "runs.csv" + suffix if name == "table" else "stats.csv" + suffix)


def in_r(case, folder, suffix):
    code = block("read in R")
    if suffix == ".zst":
        code = re.sub(r'"(\w+\.csv)"', r'pipe("zstd -dc \1.zst")', code)
    else:
        code = code.replace('.csv"', '.csv%s"' % suffix)
    # Every value in full: integers as they are, numbers in hexadecimal.
    code += """
dump <- function(frame, path) {
    out <- file(path, "w")
    for (column in names(frame)) {
        v <- frame[[column]]
        kind <- if (is.integer(v)) "integer" else if (is.double(v)) "number" else class(v)
        text <- if (is.double(v)) ifelse(is.na(v), "NA", sprintf("%a", v)) else
                ifelse(is.na(v), "NA", as.character(v))
        writeLines(paste(c(column, kind, text), collapse = " "), out)
    }
    close(out)
}
dump(table, "r-table.txt")
dump(stats, "r-stats.txt")
"""
    r = subprocess.run(["Rscript", "-e", code], capture_output=True, text=True)
    if r.returncode != 0 or r.stderr.strip():
        failures.append("%s, R: %s" % (case, r.stderr.strip()[:300]))
        return
    for name in ("table", "stats"):
        columns, types, values = [], [], {}
        for line in open("r-%s.txt" % name):
            column, kind, *texts = line.split()
            columns.append(column)
            types.append(kind)
            values[column] = [math.nan if t == "NA" else int(t) if kind == "integer"
                              else float.fromhex(t) for t in texts]
        check(case, "R", name, columns, types, values,
              "runs.csv" + suffix if name == "table" else "stats.csv" + suffix)


# Seeds either side of 2^63, as pandas types a file's integers by its values.
SEEDS = [42, 2**63 + 7, 2**64 - 1, 2**63 - 1]


def seed_tables(top):
    """One --seed-column table a seed, each in its own folder as runs.csv."""
    folders = []
    for seed in SEEDS:
        folder = os.path.join(top, "seed-%d" % seed)
        os.mkdir(folder)
        subprocess.run([BATCH, "--runs", "2", "--steps", "5", "--seed", str(seed), "--quiet",
                        "--seed-column", "--table", os.path.join(folder, "runs.csv"),
                        "--stats", os.path.join(folder, "stats.csv")], check=True)
        folders.append(folder)
    return folders


def expected_seeds(folders):
    return [int(row["seed"]) for f in folders for row in rows(os.path.join(f, "runs.csv"))]


def seeds_in_pandas(folders):
    import pandas as pd
    tables = []
    for folder in folders:
        os.chdir(folder)
        scope = {}
        exec(compile(block("read in pandas"), "README (pandas)", "exec"), scope)
        tables.append(scope["table"])
    table = pd.concat(tables, ignore_index=True)
    got = [int(v) for v in table["seed"]]
    if str(table["seed"].dtype) != "uint64" or got != expected_seeds(folders):
        failures.append("seeds, pandas: concatenated seeds read as %s: %s"
                        % (table["seed"].dtype, sorted(set(got))))


def seeds_in_r(folders):
    reads = "\n".join('setwd("%s")\n%sparts[[%d]] <- table' % (f, block("read --seed-column tables in R"), i + 1)
                      for i, f in enumerate(folders))
    code = "parts <- list()\n" + reads.replace("\\n", "\n") + """
table <- do.call(rbind, parts)
writeLines(c(class(table$seed), table$seed), "%s")
""" % os.path.join(folders[0], "r-seeds.txt")
    r = subprocess.run(["Rscript", "-e", code], capture_output=True, text=True)
    if r.returncode != 0 or r.stderr.strip():
        failures.append("seeds, R: %s" % r.stderr.strip()[:300])
        return
    kind, *texts = open(os.path.join(folders[0], "r-seeds.txt")).read().split()
    if [int(t) for t in texts] != expected_seeds(folders):
        failures.append("seeds, R: concatenated seeds read as %s: %s" % (kind, sorted(set(texts))))


def pandas_shortcuts(folder):
    """What the README says of pandas' default parser and of groupby().std()."""
    import pandas as pd
    stats = os.path.join(folder, "stats.csv")
    exact = pd.read_csv(stats, comment="#", float_precision="round_trip")
    default = pd.read_csv(stats, comment="#")
    worst = 0
    for column in ("mean", "sd", "extinct"):
        for a, b in zip(exact[column], default[column]):
            if not math.isnan(a):
                worst = max(worst, round(abs(a - b) / math.ulp(a)) if a else 0)
    table = pd.read_csv(os.path.join(folder, "runs.csv"), comment="#")
    sd = table.groupby(["percent", "death_age", "random_cells", "step"], sort=False)["live"].std()
    relative = max((abs(a - b) / a for a, b in zip(exact["sd"], sd) if a > 0), default=0)
    print("pandas' default parser: at most %d units in the last place off; groupby().std(): "
          "at most %.2g relative from the file's sd" % (worst, relative))


with tempfile.TemporaryDirectory() as top:
    folders = seed_tables(top)
    seeds_in_pandas(folders)
    seeds_in_r(folders)
    os.chdir(top)
    for case, (options, suffix) in CASES.items():
        folder = os.path.join(top, case.replace(" ", "-"))
        os.mkdir(folder)
        os.chdir(folder)
        subprocess.run([BATCH, *options, "--seed", "42", "--quiet", "--table", "runs.csv" + suffix,
                        "--stats", "stats.csv" + suffix], check=True)
        in_pandas(case, folder, suffix)
        in_r(case, folder, suffix)
    os.chdir(top)
    pandas_shortcuts(os.path.join(top, "sweep"))

for failure in failures:
    print(failure)
for reader, (wrong, numbers) in off.items():
    print("%s: %d of %d numbers a unit in the last place off" % (reader, wrong, numbers))
print("%d cases, %s" % (len(CASES), "failed" if failures else "every value and type read as the README says"))
sys.exit(1 if failures else 0)
