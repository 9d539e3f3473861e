'use strict';
// Synchronous writes that never stop half-way: fs.writeSync may write fewer bytes than asked.
const fs = require('node:fs');

function writeAll(fd, bytes, position = null) {
  let offset = 0;
  while (offset < bytes.length) {
    const at = position === null ? null : position + offset;
    offset += fs.writeSync(fd, bytes, offset, bytes.length - offset, at);
  }
}

module.exports = { writeAll };
