'use strict';
// Where the built addons are: build/ unless TESSORIN_BUILD_DIR names another build.
const path = require('node:path');

function addonPath(name) {
  const dir = process.env.TESSORIN_BUILD_DIR || path.join(__dirname, '..', 'build');
  return path.resolve(dir, `${name}.node`);
}

module.exports = { addonPath };
