'use strict';
// States of the lock word shared by the JavaScript thread and the writer thread.
module.exports = {
  LOCK_FREE: 0, // between two messages: the files are whole
  LOCK_WRITING: 1, // the writer thread is handling a message
  LOCK_TAKEN: 2, // the JavaScript thread took the files for good; nothing more is written
};
