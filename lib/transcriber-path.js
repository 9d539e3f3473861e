'use strict';
// Where the transcriber program is: always in the package's own build/ folder, beside the
// release addons. Builds in other folders (the sanitizer build, for one) don't make a copy.
const path = require('node:path');

const TRANSCRIBER_NAME = 'tessorin-transcribe';
const TRANSCRIBER_DIR = path.resolve(__dirname, '..', 'build');
const transcriberPath = path.join(TRANSCRIBER_DIR, TRANSCRIBER_NAME);

module.exports = { TRANSCRIBER_NAME, TRANSCRIBER_DIR, transcriberPath };
