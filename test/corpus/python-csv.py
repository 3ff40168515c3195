#!/usr/bin/env python3
"""Writes the quoted-files corpus of Python's csv module into OUTDIR.

For each dialect and quoting mode: NAME.csv as csv.writer writes the rows,
and NAME.json with the separator and the rows as strings, which is what the
file is meant to hold. Rows come from fixed awkward values and from a seeded
random generator, so the corpus is the same on every run.
    python3 test/corpus/python-csv.py OUTDIR
"""
import csv
import json
import os
import random
import sys

AWKWARD = ['', ' ', 'plain', 'Smith, John', 'say "hi"', '"', '""', 'a\nb', 'a\r\nb', 'a\rb',
           '\n', ',', ' lead', 'trail ', 'Zürich', '😀, €', 'tab\there', '5" disk', "it's"]


def random_rows(rng, count):
    alphabet = ['a', 'b', ' ', ',', '"', '\n', '\r\n', 'é', '€', ';', '\t', "'"]
    rows = []
    for _ in range(count):
        width = rng.randint(1, 6)
        rows.append([''.join(rng.choice(alphabet) for _ in range(rng.randint(0, 8)))
                     for _ in range(width)])
    return rows


def plain_rows(rows, specials):
    """The rows with every character that the mode cannot write taken out, and
    without the rows of one empty field, which it cannot write either."""
    plain = [[''.join(c for c in field if c not in specials) for field in row] for row in rows]
    return [row for row in plain if row != ['']]


def numeric_rows(rng, count):
    """Numbers beside strings: QUOTE_NONNUMERIC quotes only the strings."""
    rows = []
    for _ in range(count):
        rows.append([rng.randint(-1000, 1000), rng.choice(AWKWARD), round(rng.uniform(-1e6, 1e6), 3)])
    return rows


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(4180)
    text_rows = [AWKWARD[i:i + 4] for i in range(0, len(AWKWARD), 4)] + random_rows(rng, 200)
    cases = [
        ('minimal', {'quoting': csv.QUOTE_MINIMAL}, text_rows),
        ('all', {'quoting': csv.QUOTE_ALL}, text_rows),
        ('nonnumeric', {'quoting': csv.QUOTE_NONNUMERIC}, numeric_rows(rng, 100)),
        # Without quotes a field can hold no separator, quote or line end.
        ('none', {'quoting': csv.QUOTE_NONE, 'escapechar': None},
         plain_rows(text_rows, ',"\r\n')),
        ('minimal-lf', {'quoting': csv.QUOTE_MINIMAL, 'lineterminator': '\n'}, text_rows),
        ('excel-tab', {'dialect': 'excel-tab'}, text_rows),
        ('semicolon-all', {'delimiter': ';', 'quoting': csv.QUOTE_ALL}, text_rows),
    ]
    for mode in ('QUOTE_STRINGS', 'QUOTE_NOTNULL'):  # Python 3.12 and later
        if hasattr(csv, mode):
            cases.append((mode.lower().replace('_', '-'), {'quoting': getattr(csv, mode)},
                          numeric_rows(rng, 100)))
    for name, options, rows in cases:
        path = os.path.join(outdir, name + '.csv')
        with open(path, 'w', newline='', encoding='utf-8') as out:
            writer = csv.writer(out, **options)
            writer.writerows(rows)
        delimiter = csv.get_dialect(options.get('dialect', 'excel')).delimiter
        delimiter = options.get('delimiter', delimiter)
        meant = [[str(value) for value in row] for row in rows]
        with open(os.path.join(outdir, name + '.json'), 'w', encoding='utf-8') as out:
            json.dump({'separator': delimiter, 'rows': meant}, out, ensure_ascii=False)


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
