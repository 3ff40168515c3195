#!/usr/bin/env python3
"""Writes the quoted-files corpus of PostgreSQL's COPY ... TO STDOUT (FORMAT csv) into OUTDIR.

A throw-away cluster in a temporary folder, reached only through a unix socket
there (no TCP), holds one table of awkward and seeded random values. For each
set of COPY options: NAME.csv as psql writes it, and NAME.json with the
separator, the quote and the rows as strings, which is what the file is meant
to hold (a NULL is meant as the text COPY writes for it). As root, the server
runs as the postgres user, as it refuses to run as root.
    python3 test/corpus/postgresql-csv.py OUTDIR
    python3 test/corpus/postgresql-csv.py --where   prints the server's bin folder, or fails
"""
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

AWKWARD = ['', None, ' ', 'plain', 'Smith, John', 'say "hi"', '"', '""', 'a\nb', 'a\r\nb', 'a\rb',
           '\n', '\r', ',', ';', '|', '\t', "it's", "'", 'Zürich', '😀, €', '\\.', '\\N', 'NULL']
COLUMNS = ['id', 'plain name', 'a,b', 'say "x"']

# name, COPY options, separator, quote, the text of a NULL, header
OPTION_SETS = [
    ('default', "FORMAT csv", ',', '"', '', False),
    ('header', "FORMAT csv, HEADER", ',', '"', '', True),
    ('semicolon-force-quote', "FORMAT csv, DELIMITER ';', FORCE_QUOTE *", ';', '"', '', False),
    ('tab-apostrophe-null', "FORMAT csv, DELIMITER E'\\t', QUOTE '''', NULL '\\N'", '\t', "'", '\\N',
     False),
    ('pipe-header-force-quote', "FORMAT csv, HEADER, DELIMITER '|', FORCE_QUOTE *", '|', '"', '',
     True),
]


def bin_dir():
    found = shutil.which('initdb')
    if found:
        return os.path.dirname(os.path.realpath(found))
    # Debian keeps the server's programs off PATH, one folder per major version.
    folders = sorted(glob.glob('/usr/lib/postgresql/*/bin/initdb'))
    return os.path.dirname(folders[-1]) if folders else None


def rows(rng):
    alphabet = ['a', 'b', ' ', ',', '"', "'", '\n', '\r\n', '\r', 'é', '€', ';', '|', '\t', '\\']
    values = list(AWKWARD)
    for _ in range(300):
        values.append(''.join(rng.choice(alphabet) for _ in range(rng.randint(0, 8))))
    width = len(COLUMNS) - 1
    return [[str(i)] + values[i * width:(i + 1) * width] for i in range(len(values) // width)]


def literal(value):
    return 'NULL' if value is None else "'" + value.replace("'", "''") + "'"


def as_user(command):
    """The command as the postgres user when run as root."""
    if os.geteuid() != 0:
        return command
    return ['runuser', '-u', 'postgres', '--'] + command


def main(outdir):
    bindir = bin_dir()
    if bindir is None:
        sys.exit('postgresql-csv.py: no initdb on PATH or in a Debian postgresql folder')
    os.makedirs(outdir, exist_ok=True)
    table = rows(random.Random(4180))
    work = tempfile.mkdtemp(prefix='native-dsv-pg-')
    try:
        os.chmod(work, 0o777)
        data, socket_dir = os.path.join(work, 'data'), work
        run = lambda command, **kw: subprocess.run(as_user(command), check=True, timeout=60,
                                                   capture_output=True, **kw)
        run([os.path.join(bindir, 'initdb'), '-D', data, '-E', 'UTF8', '--locale=C', '-A', 'trust',
             '-U', 'corpus'])
        run([os.path.join(bindir, 'pg_ctl'), '-D', data, '-w', '-t', '30', '-l',
             os.path.join(work, 'log'), '-o', f"-c listen_addresses='' -k {socket_dir}", 'start'])
        try:
            psql = ['psql', '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h', socket_dir, '-U', 'corpus',
                    '-d', 'postgres']
            names = ', '.join('"' + c.replace('"', '""') + '" text' for c in COLUMNS)
            inserts = ''.join(f"INSERT INTO t VALUES ({', '.join(map(literal, row))});\n"
                              for row in table)
            run(psql, input=f'CREATE TABLE t ({names});\n{inserts}'.encode())
            for name, options, separator, quote, null, header in OPTION_SETS:
                copy = f'COPY (SELECT * FROM t ORDER BY id::int) TO STDOUT WITH ({options})'
                made = run(psql + ['-c', copy])
                with open(os.path.join(outdir, name + '.csv'), 'wb') as out:
                    out.write(made.stdout)
                meant = ([COLUMNS] if header else []) + [
                    [null if value is None else value for value in row] for row in table]
                with open(os.path.join(outdir, name + '.json'), 'w', encoding='utf-8') as out:
                    json.dump({'separator': separator, 'quote': quote, 'options': options,
                               'rows': meant}, out, ensure_ascii=False)
        finally:
            run([os.path.join(bindir, 'pg_ctl'), '-D', data, '-w', '-m', 'immediate', 'stop'])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    if sys.argv[1:] == ['--where']:
        where = bin_dir()
        print(where or '')
        sys.exit(0 if where else 1)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
