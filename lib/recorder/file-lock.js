'use strict';
// The lock word shared by the JavaScript thread and the writer thread, and what the writer
// thread meets when the JavaScript thread has taken the files.
const LOCK_FREE = 0; // between two writes: the files are whole
const LOCK_WRITING = 1; // the writer thread is writing
const LOCK_TAKEN = 2; // the JavaScript thread took the files for good; nothing more is written

class FilesTaken extends Error {
  constructor() {
    super('the files were taken for the process to end');
  }
}

module.exports = { LOCK_FREE, LOCK_WRITING, LOCK_TAKEN, FilesTaken };
