'use strict';
// Appends text (the input events' JSON lines); a failed write is cut back to the last whole
// append.
const { AppendOnlyFile } = require('./append-only-file.js');
const { writeAll } = require('./write-all.js');

class TextAppender extends AppendOnlyFile {
  constructor(path, io) {
    super(path, io);
    this.bytes = 0;
  }

  append(text) {
    if (text.length === 0) return;
    this.open();
    const bytes = Buffer.from(text, 'utf8');
    try {
      writeAll(this.fd, bytes, this.bytes, this.io);
    } catch (error) {
      try {
        this.io.ftruncateSync(this.fd, this.bytes);
      } catch {
        // The first error is the one reported.
      }
      throw error;
    }
    this.bytes += bytes.length;
  }
}

module.exports = { TextAppender };
