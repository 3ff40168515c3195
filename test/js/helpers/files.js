'use strict';
// Fixtures written at test time into one temp directory per process.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

let dir = null;
let count = 0;

function tempDir() {
  if (dir === null) {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-dsv-test-'));
    process.on('exit', () => {
      try {
        fs.rmSync(dir, { recursive: true, force: true });
      } catch (error) {
        // Windows deletes no binary that the process still has loaded.
        if (process.platform !== 'win32') throw error;
      }
    });
  }
  return dir;
}

// Writes `content` (a string is written as UTF-8) and returns the file's path.
function writeFixture(content, name = `f${count++}.csv`) {
  const file = path.join(tempDir(), name);
  fs.writeFileSync(file, content);
  return file;
}

module.exports = { tempDir, writeFixture };
