'use strict';
// Both addons, loaded on first access so that requiring the package costs nothing.
module.exports = {
  get capture() {
    return require('./capture.js');
  },
  get input() {
    return require('./input.js');
  },
  // Full path of the transcriber program (whisper.cpp's command-line transcriber): the local
  // build's, else the prebuild's.
  get transcriberPath() {
    return require('./lib/transcriber-path.js').transcriberPath;
  },
};
