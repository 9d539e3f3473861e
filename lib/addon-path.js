'use strict';
// Where the addons are: the build named by TESSORIN_BUILD_DIR if set (and only there); else the
// local build in build/ when it has the addon, so a checkout runs what it built; else the
// package's prebuild for this platform.
const fs = require('node:fs');
const path = require('node:path');
const { prebuildDir, prebuildAddonName } = require('./prebuilds.js');

const LOCAL_BUILD_DIR = path.resolve(__dirname, '..', 'build');

function addonPath(name) {
  if (process.env.TESSORIN_BUILD_DIR) return path.resolve(process.env.TESSORIN_BUILD_DIR, `${name}.node`);
  const local = path.join(LOCAL_BUILD_DIR, `${name}.node`);
  if (fs.existsSync(local)) return local;
  const prebuilds = prebuildDir();
  const prebuilt = prebuilds && path.join(prebuilds, prebuildAddonName(name));
  // Without either, the local path: the failed require names where the build would put it.
  return prebuilt && fs.existsSync(prebuilt) ? prebuilt : local;
}

module.exports = { addonPath };
