'use strict';
// The rows of a file as they are read, over the add-on's row source (which
// holds the open file and the header between batches): a synchronous and an
// async iterable, and a Readable stream in object mode. Each batch is one
// call of the add-on; the async faces give the event loop a turn between
// batches, so a big file never blocks it for longer than one batch takes.

const DEFAULT_BATCH_SIZE = 1024;
const MAX_BATCH_SIZE = 0xffffffff;
const NO_ROWS = [];

// The add-on refuses the same sizes with the same error, but only once the
// first batch is asked for; here it comes from the call that opened the file.
function batchSizeOf(options) {
  const size = options === null || typeof options !== 'object' ? undefined : options.batchSize;
  if (size === undefined) return DEFAULT_BATCH_SIZE;
  if (Number.isInteger(size) && size >= 1 && size <= MAX_BATCH_SIZE) return size;
  return null;
}

function badBatchSize() {
  return Object.assign(new Error('batch size must be a whole number from 1 to 4294967295'), { code: 'InvalidArg' });
}

const turn = () => new Promise((resolve) => setImmediate(resolve));

class RowSource {
  #native;
  #batchSize;
  #batch = NO_ROWS;
  #at = 0;

  constructor(native, batchSize) {
    this.#native = native;
    this.#batchSize = batchSize;
  }

  // The header's names once the first batch is read (null for a name that
  // gives no key); undefined before that and without header mode.
  get columns() {
    const names = this.#native.columns();
    return names === undefined ? undefined : names.slice();
  }

  // The next batch of rows, an empty array once they are over.
  nextBatch() {
    if (this.#at < this.#batch.length) {
      const rest = this.#batch.slice(this.#at);
      this.#batch = NO_ROWS;
      return rest;
    }
    return this.#native.next(this.#batchSize);
  }

  next() {
    if (this.#at < this.#batch.length) return { value: this.#batch[this.#at++], done: false };
    this.#batch = this.#native.next(this.#batchSize);
    this.#at = 0;
    if (this.#batch.length === 0) return { value: undefined, done: true };
    return { value: this.#batch[this.#at++], done: false };
  }

  return() {
    this.close();
    return { value: undefined, done: true };
  }

  [Symbol.iterator]() {
    return this;
  }

  async *[Symbol.asyncIterator]() {
    try {
      for (;;) {
        const batch = this.nextBatch();
        if (batch.length === 0) return;
        for (let i = 0; i < batch.length; i++) yield batch[i];
        await turn();
      }
    } finally {
      this.close();
    }
  }

  // Closes the file; the rows not yet handed out are dropped.
  close() {
    this.#batch = NO_ROWS;
    this.#at = 0;
    this.#native.close();
  }
}

function rowSourceFaces(openRows) {
  // `options` holds the arguments after the path as given: an explicit undefined is
  // refused as parse refuses it, and no argument is not the same as one.
  function open(path, options) {
    const native = openRows(path, ...options);
    const batchSize = batchSizeOf(options[0]);
    if (batchSize === null) {
      native.close();
      throw badBatchSize();
    }
    return { source: new RowSource(native, batchSize), batchSize };
  }

  function rows(path, ...options) {
    return open(path, options).source;
  }

  function createRowStream(path, ...options) {
    const { source, batchSize } = open(path, options);
    const { Readable } = require('node:stream');
    let asked = false;
    return new Readable({
      objectMode: true,
      highWaterMark: batchSize,
      read() {
        if (asked) return;
        asked = true;
        setImmediate(() => {
          asked = false;
          if (this.destroyed) return;
          let batch;
          try {
            batch = source.nextBatch();
          } catch (error) {
            this.destroy(error);
            return;
          }
          if (batch.length === 0) this.push(null);
          for (let i = 0; i < batch.length; i++) this.push(batch[i]);
        });
      },
      destroy(error, callback) {
        source.close();
        callback(error);
      },
    });
  }

  return { rows, createRowStream };
}

module.exports = { rowSourceFaces, RowSource };
