/**
 * native-dsv: reads a delimited UTF-8 text file synchronously and returns its rows.
 * Fields are the exact text between two separators: no quoting, escaping,
 * trimming or type conversion. Every failure is a thrown {@link ParseError}.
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
}

/**
 * A row in header mode: the fields under the names of the header line.
 * At run time it is an Array whose fields are named properties, so its length
 * is 0 (unless a header name is an array index such as "0", or "length") and
 * JSON.stringify gives "[]"; use Object.fromEntries(Object.entries(row))
 * for a plain object. A column that the line does not reach is absent (undefined).
 * The Array's own members (length, map, ...) keep their Array types; a column
 * named like one of them is read from Object.entries(row).
 */
export type HeaderRow = string[] & { [column: string]: string | undefined };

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

/** What {@link parse} throws: an Error with a status name as `code`; `message` may be empty. */
export interface ParseError extends Error {
  code: ParseErrorCode;
}

/**
 * Parses the file at `path` with a comma separator in header mode.
 * @throws {ParseError}
 */
export declare function parse(path: string): HeaderRow[];
/**
 * Parses the file at `path`; every line becomes an array of its fields.
 * @throws {ParseError}
 */
export declare function parse(path: string, options: ParseOptions & { header: false }): string[][];
/**
 * Parses the file at `path` in header mode.
 * @throws {ParseError}
 */
export declare function parse(path: string, options: ParseOptions & { header?: true }): HeaderRow[];
/**
 * Parses the file at `path`; the row type follows `options.header`.
 * An explicit `undefined` as options is refused at run time, and so is a
 * key that is present but undefined (checked by TypeScript only with
 * exactOptionalPropertyTypes).
 * @throws {ParseError}
 */
export declare function parse(path: string, options: ParseOptions): HeaderRow[] | string[][];
