'use strict';
// JSON lines: one object per line, appended as they come.
const fs = require('node:fs');
const { writeAll } = require('./write-all.js');

class JsonLinesWriter {
  constructor(path) {
    this.fd = fs.openSync(path, 'w');
    this.lines = 0;
  }

  write(objects) {
    if (objects.length === 0) return;
    writeAll(this.fd, Buffer.from(objects.map((object) => `${JSON.stringify(object)}\n`).join(''), 'utf8'));
    this.lines += objects.length;
  }

  close() {
    if (this.fd === null) return;
    fs.closeSync(this.fd);
    this.fd = null;
  }
}

module.exports = { JsonLinesWriter };
