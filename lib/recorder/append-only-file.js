'use strict';
// A file written from the front to the back and created with its first data, so that a stream
// that never gets any leaves no file behind. `io` is the file system (fs, or a stand-in that
// fails on cue in tests).
const fs = require('node:fs');

class AppendOnlyFile {
  constructor(path, io = fs) {
    this.path = path;
    this.io = io;
    this.fd = null;
  }

  get opened() {
    return this.fd !== null;
  }

  open() {
    if (this.fd === null) this.fd = this.io.openSync(this.path, 'w');
  }

  close() {
    if (this.fd === null) return;
    const fd = this.fd;
    this.fd = null;
    this.io.closeSync(fd);
  }
}

module.exports = { AppendOnlyFile };
