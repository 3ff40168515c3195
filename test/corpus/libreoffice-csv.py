#!/usr/bin/env python3
"""Writes the quoted-files corpus of LibreOffice Calc's CSV export into OUTDIR.

One flat XML spreadsheet (.fods) of awkward and seeded random text cells, which
`soffice --headless --convert-to csv` exports with each set of filter options:
NAME.csv as LibreOffice writes it, and NAME.json with the separator, the quote
and the rows as strings, which is what the file is meant to hold. The profile
is a throw-away one in a temporary folder.
    python3 test/corpus/libreoffice-csv.py OUTDIR
    python3 test/corpus/libreoffice-csv.py --where   prints soffice's path, or fails
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

# A cell's text holds no CR and no tab: ODF keeps line breaks as paragraphs, which Calc
# exports as LF, and Calc reads a tab element of a cell as nothing.
AWKWARD = ['', ' ', 'plain', 'Smith, John', 'say "hi"', '"', '""', 'a\nb', '\n', ',', ';', "it's", 'Zürich', '😀, €', '5" disk', '  two  spaces ', '=1+1', 'a\n\nb']

# name, filter options (separator, quote, UTF-8, first line, format, language, quote all text
# cells), separator, quote
OPTION_SETS = [
    ('default', '44,34,76,1,,0,false', ',', '"'),
    ('quote-all-text', '44,34,76,1,,0,true', ',', '"'),
    ('semicolon-apostrophe', "59,39,76,1,,0,false", ';', "'"),
    ('tab-quote-all-text', '9,34,76,1,,0,true', '\t', '"'),
]
WIDTH = 4


def soffice():
    return shutil.which('soffice') or shutil.which('libreoffice')


def rows(rng):
    alphabet = ['a', 'b', ' ', ',', '"', "'", '\n', 'é', '€', ';']
    values = list(AWKWARD)
    for _ in range(200):
        values.append(''.join(rng.choice(alphabet) for _ in range(rng.randint(0, 8))))
    table = [[str(i)] + values[i * (WIDTH - 1):(i + 1) * (WIDTH - 1)]
             for i in range(len(values) // (WIDTH - 1))]
    return table


def paragraph(text):
    # Every space as its own element, so XML's whitespace rules keep them.
    return ('<text:p>' + escape(text).replace(' ', '<text:s/>') +
            '</text:p>')


def cell(value):
    if value == '':
        return '<table:table-cell/>'
    body = ''.join(paragraph(line) for line in value.split('\n'))
    return f'<table:table-cell office:value-type="string">{body}</table:table-cell>'


def fods(table):
    body = ''.join('<table:table-row>' + ''.join(map(cell, row)) + '</table:table-row>\n'
                   for row in table)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:body><office:spreadsheet><table:table table:name="corpus">\n'
            f'{body}</table:table></office:spreadsheet></office:body></office:document>\n')


def main(outdir):
    program = soffice()
    if program is None:
        sys.exit('libreoffice-csv.py: no soffice on PATH')
    os.makedirs(outdir, exist_ok=True)
    table = rows(random.Random(4180))
    work = tempfile.mkdtemp(prefix='native-dsv-lo-')
    try:
        profile = 'file://' + os.path.join(work, 'profile')
        for name, options, separator, quote in OPTION_SETS:
            sheet = os.path.join(work, name + '.fods')
            with open(sheet, 'w', encoding='utf-8') as out:
                out.write(fods(table))
            subprocess.run([program, f'-env:UserInstallation={profile}', '--headless',
                            '--convert-to', f'csv:Text - txt - csv (StarCalc):{options}',
                            '--outdir', outdir, sheet],
                           check=True, timeout=120, capture_output=True)
            with open(os.path.join(outdir, name + '.json'), 'w', encoding='utf-8') as out:
                json.dump({'separator': separator, 'quote': quote, 'options': options,
                           'rows': table}, out, ensure_ascii=False)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    if sys.argv[1:] == ['--where']:
        where = soffice()
        print(where or '')
        sys.exit(0 if where else 1)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
