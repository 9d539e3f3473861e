'use strict';
// Where the transcriber program is: the package's own build/ folder (beside the release addons)
// when a local build made it, else the prebuild for this platform. Builds in other folders (the
// sanitizer build, for one) don't make a copy.
const fs = require('node:fs');
const path = require('node:path');
const { prebuildDir } = require('./prebuilds.js');

const TRANSCRIBER_NAME = 'tessorin-transcribe';
const TRANSCRIBER_DIR = path.resolve(__dirname, '..', 'build');

function findTranscriber() {
  const local = path.join(TRANSCRIBER_DIR, TRANSCRIBER_NAME);
  if (fs.existsSync(local)) return local;
  const prebuilds = prebuildDir();
  const prebuilt = prebuilds && path.join(prebuilds, TRANSCRIBER_NAME);
  // Without either, the local path, so that a missing program is reported where it would be built.
  return prebuilt && fs.existsSync(prebuilt) ? prebuilt : local;
}

const transcriberPath = findTranscriber();

module.exports = { TRANSCRIBER_NAME, TRANSCRIBER_DIR, transcriberPath };
