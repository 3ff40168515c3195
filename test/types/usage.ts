// Compiled by test/js/types.test.js with tsc --noEmit; every @ts-expect-error
// line must fail to compile, and every other line must compile.
import {
  binary, parse, type HeaderRow, type ParseError, type ParseErrorCode, type ParseFailure, type ParseOptions,
  createRowStream, rows, type ObjectRow, type RowSource, type RowsOptions,
} from 'native-dsv';

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
function expectType<T extends true>(): T | void {}

const file = 'examples/cities.csv';
declare const flag: boolean;

const byDefault = parse(file);
expectType<Equal<typeof byDefault, HeaderRow[]>>();
expectType<Equal<ReturnType<typeof withHeader>, HeaderRow[]>>();
function withHeader() {
  return parse(file, { header: true, seperator: ';' });
}
expectType<Equal<ReturnType<typeof semicolon>, HeaderRow[]>>();
function semicolon() {
  return parse(file, { seperator: ';' });
}
expectType<Equal<ReturnType<typeof noHeader>, string[][]>>();
function noHeader() {
  return parse(file, { header: false });
}
expectType<Equal<ReturnType<typeof quotedRows>, string[][]>>();
function quotedRows() {
  return parse(file, { header: false, quote: '"' });
}
expectType<Equal<ReturnType<typeof either>, HeaderRow[] | string[][]>>();
function either() {
  return parse(file, { header: flag });
}
const options: ParseOptions = { header: flag };
expectType<Equal<ReturnType<typeof fromVariable>, HeaderRow[] | ObjectRow[] | string[][]>>();
function fromVariable() {
  return parse(file, options);
}
expectType<Equal<ReturnType<typeof fromEmpty>, HeaderRow[]>>();
function fromEmpty() {
  return parse(file, {});
}

// Short rows leave columns unset, so a field may be undefined.
const city: string | undefined = byDefault[0]?.city;
// @ts-expect-error a field of a header row may be undefined
const strictCity: string = byDefault[0].city;
declare const row: HeaderRow;
declare const column: string;
expectType<Equal<typeof row.country | typeof row['latitude'] | (typeof row)[typeof column], string | undefined>>();
// A header row is an Array with no elements: what it has as an Array gives no field.
// @ts-expect-error a number reads the column of that name, which may be absent
const byNumber: string = byDefault[0][0];
expectType<Equal<(typeof row)[0], string | undefined>>();
expectType<Equal<[typeof row.length, typeof row.map, (typeof row)[typeof Symbol.iterator]], [unknown, unknown, unknown]>>();
// @ts-expect-error length is not the number of fields
for (let i = 0; i < row.length; ++i) void i;
// @ts-expect-error map sees no field
row.map((field) => field);
// @ts-expect-error for...of sees no field
for (const field of row) void field;
expectType<Equal<typeof row.__proto__, unknown>>();
const entries = Object.entries<string | undefined>(row);
expectType<Equal<typeof entries, [string, string | undefined][]>>();
// @ts-expect-error a field may be undefined
Object.entries<string>(row);
const plain: { [column: string]: string | undefined } = row;
// @ts-expect-error a plain object is not a header row: it lacks the members of an Array
const notArray: HeaderRow = { city: 'Bern' };
const firstField: string = noHeader()[0][0];

// @ts-expect-error an explicit undefined options argument is refused at run time
parse(file, undefined);
// @ts-expect-error header must be a boolean
parse(file, { header: 'no' });
// @ts-expect-error the separator must be a string
parse(file, { seperator: 59 });
// @ts-expect-error the quote must be a string
parse(file, { quote: 34 });
// @ts-expect-error the key is spelled "seperator"; "separator" is ignored
parse(file, { separator: ';' });
// @ts-expect-error the path must be a string
parse(42);
// @ts-expect-error rows of a non-literal header flag are not known to be header rows
const notKnown: HeaderRow[] = either();
// @ts-expect-error rows without a header are arrays of strings
const wrongMode: HeaderRow[] = noHeader();

try {
  parse(file);
} catch (error) {
  const failure = error as ParseFailure;
  // @ts-expect-error a RangeError from a column named "length" has no code
  const unchecked: ParseErrorCode = failure.code;
  if ('code' in failure) {
    expectType<Equal<typeof failure, ParseError>>();
    const code: ParseErrorCode = failure.code;
    void code;
  }
  const message: string = failure.message;
  void [unchecked, message];
}
// @ts-expect-error "Ok" is never the code of a thrown error
const ok: ParseErrorCode = 'Ok';
const unknown: ParseErrorCode = 'Unknown';
const bigint: ParseErrorCode = 'BigintExpected';
// @ts-expect-error status names are spelled exactly: "BigintExpected"
const misspelt: ParseErrorCode = 'BigIntExpected';

void [city, strictCity, byNumber, plain, notArray, firstField, notKnown, wrongMode, ok, unknown, bigint, misspelt];

// Which binary loaded: read-only, of two kinds.
expectType<Equal<typeof binary.kind, 'native' | 'wasm'>>();
expectType<Equal<typeof binary.file, string>>();
// @ts-expect-error the record is read-only
binary.kind = 'wasm';

// Object rows, and the faces that hand rows out as they are read.

expectType<Equal<ReturnType<typeof objects>, ObjectRow[]>>();
function objects() {
  return parse(file, { objects: true });
}
expectType<Equal<ReturnType<typeof objectsWithoutHeader>, string[][]>>();
function objectsWithoutHeader() {
  return parse(file, { header: false, objects: true });
}
const objectRow: ObjectRow = objects()[0] ?? {};
const length: string | undefined = objectRow.length;

expectType<Equal<ReturnType<typeof rowsByDefault>, RowSource<HeaderRow>>>();
function rowsByDefault() {
  return rows(file);
}
expectType<Equal<ReturnType<typeof rowsOfLines>, RowSource<string[]>>>();
function rowsOfLines() {
  return rows(file, { header: false, batchSize: 7 });
}
expectType<Equal<ReturnType<typeof rowsOfObjects>, RowSource<ObjectRow>>>();
function rowsOfObjects() {
  return rows(file, { objects: true });
}
const rowsOptions: RowsOptions = { header: flag };
expectType<Equal<ReturnType<typeof rowsOfEither>, RowSource<HeaderRow | ObjectRow | string[]>>>();
function rowsOfEither() {
  return rows(file, rowsOptions);
}
for (const line of rows(file, { header: false })) {
  const first: string | undefined = line[0];
}
async function readAll(): Promise<number> {
  let count = 0;
  for await (const object of rows(file, { objects: true })) count += Object.keys(object).length;
  for await (const object of createRowStream(file, { objects: true })) {
    const typed: ObjectRow = object;
    count += Object.keys(typed).length;
  }
  return count;
}
const source = rows(file);
const names: (string | null)[] | undefined = source.columns;
const batch: HeaderRow[] = source.nextBatch();
source.close();
// @ts-expect-error the batch size is a number
rows(file, { batchSize: '8' });
// @ts-expect-error an explicit undefined is refused at run time
rows(file, undefined);
const stream = createRowStream(file, { header: false });
stream.on('data', (line: string[]) => line.length);
stream.on('error', (error) => ('code' in error ? error.code : error.message));
