/**
 * native-dsv: reads a delimited UTF-8 text file synchronously and returns its rows.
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
   * Quoted fields, as in RFC 4180 CSV: a field that begins with this character (one
   * ASCII character, usually '"'; not NUL, CR, LF or the separator) ends at the next one
   * that is not doubled, "" inside it is one quote, and separators and line ends inside
   * it are data. Absent (the default): no quoting, a quote is an ordinary character.
   */
  quote?: string;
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
 * Parses the file at `path` in header mode.
 * @throws {ParseFailure}
 */
export declare function parse(path: string, options: ParseOptions & { header?: true }): HeaderRow[];
/**
 * Parses the file at `path`; the row type follows `options.header`.
 * An explicit `undefined` as options is refused at run time, and so is a
 * key that is present but undefined (checked by TypeScript only with
 * exactOptionalPropertyTypes).
 * @throws {ParseFailure}
 */
export declare function parse(path: string, options: ParseOptions): HeaderRow[] | string[][];
