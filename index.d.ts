/**
 * native-dsv: reads a delimited UTF-8 text file synchronously and returns its rows,
 * or hands them out as they are read ({@link rows}, {@link createRowStream}).
 * Fields are the exact text between two separators, unless `quote` is set: no
 * escaping, trimming or type conversion. A failure is thrown: see {@link ParseFailure}.
 */

/** The options object, the optional second argument of {@link parse}. */
export interface ParseOptions {
  /**
   * The field separator: the first character of this string (the rest is ignored).
   * Default ",". The key is spelled "seperator"; a key "separator" is ignored.
   * An empty string, or one that begins with U+0000, is refused.
   */
  seperator?: string;
  /**
   * true (the default): the first line names the columns and every later line
   * becomes a {@link HeaderRow}. false: every line becomes an array of field strings.
   */
  header?: boolean;
  /**
   * true: in header mode every row is a plain object ({@link ObjectRow}) on which every
   * header name, `length`, `__proto__` and index names included, is an own enumerable
   * property. Default false: rows are {@link HeaderRow}s. Ignored without header mode.
   */
  objects?: boolean;
  /**
   * Quoted fields, as in RFC 4180 CSV: a field that begins with this character (one
   * ASCII character, usually '"'; not NUL, CR, LF or the separator) ends at the next one
   * that is not doubled, "" inside it is one quote, and separators and line ends inside
   * it are data. Absent (the default): no quoting, a quote is an ordinary character.
   */
  quote?: string;
}

/** The options of {@link rows} and {@link createRowStream}: those of {@link parse}, and the batch size. */
export interface RowsOptions extends ParseOptions {
  /**
   * How many rows one call of the add-on makes (default 1024): a whole number from 1 to
   * 4294967295. The async faces give the event loop a turn after each batch.
   */
  batchSize?: number;
}

/**
 * A header row's members as an Array (length, the methods, Symbol.iterator) and
 * `__proto__`: there at run time, but they see no field, since the fields are
 * named properties and the row has no elements (length is 0; map and for...of
 * see nothing), and a column of the same name may replace one. So none is typed.
 */
type ArrayMembers = { [Member in Exclude<keyof unknown[], number> | '__proto__']: unknown };

/**
 * A row in header mode: the fields under the names of the header line.
 * At run time it is an Array (Array.isArray(row) is true) whose fields are named
 * properties, so JSON.stringify gives "[]"; use Object.fromEntries(Object.entries(row))
 * for a plain object. A column that the line does not reach is absent (undefined).
 * Any other name reads as a column, a number included (a column named "0" sets row[0]);
 * `length` and the Array methods are `unknown`, so code that counts, indexes or maps
 * the fields as elements does not compile. Object.entries(row) infers `unknown`
 * values from them: write Object.entries<string | undefined>(row).
 */
export type HeaderRow = ArrayMembers & { [column: string]: string | undefined };

/**
 * A row in header mode with `objects: true`: a plain object whose own properties are
 * the fields under the names of the header line, so JSON.stringify, Object.keys,
 * spreading and structuredClone see every column. Of two equal names the later
 * column holds the field. A column that the line does not reach is absent.
 */
export type ObjectRow = { [column: string]: string | undefined };

/**
 * The rows of a file as they are read, from {@link rows}: `for (const row of source)` reads
 * them in batches, `for await (const row of source)` also gives the event loop a turn between
 * batches. It holds the file open until the rows end, a fault is thrown (after every row
 * before the failing line), the loop is left (break, return, throw), `close()` is called, or
 * the source is garbage-collected. It can be iterated once.
 */
export interface RowSource<Row> extends IterableIterator<Row>, AsyncIterable<Row> {
  /**
   * The header's names once the first row is read (null for a name that a row cannot hold:
   * one with U+0000, or one too long for the host); undefined before that and without
   * header mode.
   */
  readonly columns: (string | null)[] | undefined;
  /** The rows of the next batch; an empty array once they are over. @throws {ParseFailure} */
  nextBatch(): Row[];
  /** Closes the file; the rows not yet handed out are dropped. */
  close(): void;
}

/** The `code` of a thrown {@link ParseError}: a Node-API status name, or "Unknown". */
export type ParseErrorCode =
  | 'InvalidArg'
  | 'ObjectExpected'
  | 'StringExpected'
  | 'NameExpected'
  | 'FunctionExpected'
  | 'NumberExpected'
  | 'BooleanExpected'
  | 'ArrayExpected'
  | 'GenericFailure'
  | 'PendingException'
  | 'Cancelled'
  | 'EscapeCalledTwice'
  | 'HandleScopeMismatch'
  | 'CallbackScopeMismatch'
  | 'QueueFull'
  | 'Closing'
  | 'BigintExpected'
  | 'DateExpected'
  | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected'
  | 'WouldDeadlock'
  | 'Unknown';

/** What {@link parse} throws for its own failures: an Error with a status name as `code`; `message` may be empty. */
export interface ParseError extends Error {
  code: ParseErrorCode;
}

/**
 * What a call of {@link parse} can throw: a {@link ParseError}, or the host's
 * RangeError ("Invalid array length", no `code`) when a column named "length" holds
 * a value that is not an array length. An exception thrown by the caller's own code
 * during the call (a getter on the options, a setter on Array.prototype) reaches the
 * caller unchanged. So test before reading `code` (`'code' in error`).
 */
export type ParseFailure = ParseError | RangeError;

/**
 * Parses the file at `path` with a comma separator in header mode.
 * @throws {ParseFailure}
 */
export declare function parse(path: string): HeaderRow[];
/**
 * Parses the file at `path`; every line becomes an array of its fields.
 * @throws {ParseFailure}
 */
export declare function parse(path: string, options: ParseOptions & { header: false }): string[][];
/**
 * Parses the file at `path` in header mode; every row is a plain object.
 * @throws {ParseFailure}
 */
export declare function parse(
  path: string,
  options: ParseOptions & { header?: true; objects: true },
): ObjectRow[];
/**
 * Parses the file at `path` in header mode.
 * @throws {ParseFailure}
 */
export declare function parse(
  path: string,
  options: ParseOptions & { header?: true; objects?: false },
): HeaderRow[];
/**
 * Parses the file at `path`; the row type follows `options.header`.
 * An explicit `undefined` as options is refused at run time, and so is a
 * key that is present but undefined (checked by TypeScript only with
 * exactOptionalPropertyTypes).
 * @throws {ParseFailure}
 */
export declare function parse(
  path: string,
  options: ParseOptions & { objects?: false },
): HeaderRow[] | string[][];
/**
 * Parses the file at `path`; the row type follows `options.header` and `options.objects`.
 * @throws {ParseFailure}
 */
export declare function parse(
  path: string,
  options: ParseOptions,
): HeaderRow[] | ObjectRow[] | string[][];

/**
 * Opens the file at `path` with the same options, steps and errors as {@link parse} and
 * returns a {@link RowSource} that reads its rows in batches as they are asked for.
 * @throws {ParseFailure} for a bad path, bad options or a file that cannot be opened
 */
export declare function rows(path: string): RowSource<HeaderRow>;
export declare function rows(path: string, options: RowsOptions & { header: false }): RowSource<string[]>;
export declare function rows(
  path: string,
  options: RowsOptions & { header?: true; objects: true },
): RowSource<ObjectRow>;
export declare function rows(
  path: string,
  options: RowsOptions & { header?: true; objects?: false },
): RowSource<HeaderRow>;
export declare function rows(
  path: string,
  options: RowsOptions & { objects?: false },
): RowSource<HeaderRow | string[]>;
export declare function rows(
  path: string,
  options: RowsOptions,
): RowSource<HeaderRow | ObjectRow | string[]>;

/**
 * The rows of the file at `path` as a Readable stream in object mode, with backpressure:
 * a batch is read only when the stream's buffer has room, and the event loop gets a turn
 * between batches. A fault in the file destroys the stream with the error of {@link parse},
 * after the rows before the failing line. Destroying the stream closes the file.
 * @throws {ParseFailure} for a bad path, bad options or a file that cannot be opened
 */
export declare function createRowStream(path: string): RowStream<HeaderRow>;
export declare function createRowStream(
  path: string,
  options: RowsOptions & { header: false },
): RowStream<string[]>;
export declare function createRowStream(
  path: string,
  options: RowsOptions & { header?: true; objects: true },
): RowStream<ObjectRow>;
export declare function createRowStream(
  path: string,
  options: RowsOptions & { header?: true; objects?: false },
): RowStream<HeaderRow>;
export declare function createRowStream(
  path: string,
  options: RowsOptions & { objects?: false },
): RowStream<HeaderRow | string[]>;
export declare function createRowStream(
  path: string,
  options: RowsOptions,
): RowStream<HeaderRow | ObjectRow | string[]>;

/**
 * What {@link createRowStream} returns: a Node.js `Readable` in object mode whose chunks
 * are rows. Only the members used most are declared here, so that these declarations need
 * no Node.js types; with them, `stream as unknown as Readable` gives the rest. It is an
 * AsyncIterable, which `pipeline` and `Readable.from` take as they are.
 */
export interface RowStream<Row> extends AsyncIterable<Row> {
  readonly destroyed: boolean;
  readonly readableObjectMode: boolean;
  read(): Row | null;
  pause(): this;
  resume(): this;
  destroy(error?: Error): this;
  pipe<Destination>(destination: Destination, options?: { end?: boolean }): Destination;
  on(event: 'data', listener: (row: Row) => void): this;
  on(event: 'error', listener: (error: ParseFailure) => void): this;
  on(event: 'end' | 'close', listener: () => void): this;
  once(event: 'data', listener: (row: Row) => void): this;
  once(event: 'error', listener: (error: ParseFailure) => void): this;
  once(event: 'end' | 'close', listener: () => void): this;
  [Symbol.asyncIterator](): AsyncIterableIterator<Row>;
}

/** Which binary the package loaded: a native add-on, or the WebAssembly one. */
export declare const binary: Readonly<{ kind: 'native' | 'wasm'; file: string }>;
