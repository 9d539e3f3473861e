#!/usr/bin/env node
// npm's install step. A package with a prebuild for this platform and architecture that loads
// here (scripts/check-prebuild.js) builds nothing; otherwise the addons and the transcriber are
// built from source (scripts/build.js), and the reason is printed. `npm install
// --build-from-source` always builds. A checkout that has a local build keeps building it, so
// development is unchanged: the loaders prefer build/ over a prebuild.
//
// `npx tessorin-record` (npm exec) run inside a checkout links the checkout into npm's cache as a
// package and runs its install step again, which would reconfigure and rebuild the very build
// the command is about to use. That one case builds nothing: the checkout is built by its own
// `npm install` or `npm run build`.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { prebuildDir } = require('../lib/prebuilds.js');
const { checkPrebuild } = require('./check-prebuild.js');

const root = path.resolve(__dirname, '..');

// npm passes --build-from-source on as this variable; "true", or the package's own name.
function buildFromSourceAsked() {
  const value = process.env.npm_config_build_from_source;
  return value === 'true' || value === 'tessorin-native';
}

// What this install does: { build: false, why } when the prebuild serves, else { build: true, why }.
function decide() {
  if (buildFromSourceAsked()) return { build: true, why: 'building from source, as --build-from-source asks' };
  if (fs.existsSync(path.join(root, 'build', 'CMakeCache.txt')))
    return { build: true, why: 'building the local build in build/' };
  const dir = prebuildDir();
  if (!dir)
    return { build: true, why: `building from source: no prebuilt binaries for ${process.platform}-${process.arch}` };
  const where = path.relative(root, dir);
  const check = checkPrebuild(dir);
  if (!check.ok) return { build: true, why: `building from source: the prebuilt binaries in ${where} don't work here: ${check.reason}` };
  return { build: false, why: `using the prebuilt binaries in ${where}; nothing to build` };
}

function install() {
  const linkedForExec =
    process.env.npm_command === 'exec' &&
    process.env.npm_config_local_prefix !== undefined &&
    path.resolve(process.env.npm_config_local_prefix) === root;
  if (linkedForExec) return;
  const { build, why } = decide();
  console.log(`tessorin-native: ${why}`);
  if (build) require('./build.js').build();
}

install();
