'use strict';
// Synchronous writes that never stop half-way: fs.writeSync may write fewer bytes than asked.
// `io` is the file system to write through (fs, or a stand-in that fails on cue in tests).
const fs = require('node:fs');

function writeAll(fd, bytes, position = null, io = fs) {
  let offset = 0;
  while (offset < bytes.length) {
    const at = position === null ? null : position + offset;
    offset += io.writeSync(fd, bytes, offset, bytes.length - offset, at);
  }
}

module.exports = { writeAll };
