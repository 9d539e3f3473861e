'use strict';
// The live progress line: rewritten in place on a terminal, a plain line now and then otherwise.

class ProgressLine {
  constructor(stream) {
    this.stream = stream;
    this.isTTY = Boolean(stream.isTTY);
    this.intervalMs = this.isTTY ? 200 : 1000;
    this.shown = false;
  }

  show(text) {
    if (this.isTTY) this.stream.write(`\r${text}\x1b[K`);
    else this.stream.write(`${text}\n`);
    this.shown = true;
  }

  // Leaves the cursor on a fresh line so that later output does not overwrite the last update.
  end() {
    if (this.isTTY && this.shown) this.stream.write('\n');
    this.shown = false;
  }
}

module.exports = { ProgressLine };
