#!/usr/bin/env node
// Makes this platform's prebuilt binaries, the release addons and the transcriber, in
// prebuilds/<platform>-<arch>/ (the layout of lib/prebuilds.js), and checks that they load.
// `npm pack` ships every folder there; its prepack step runs this with --if-missing.
//
// On Linux they are the release build in build/, the very build a from-source install makes. On
// a Mac they are universal (arm64 and x86_64): the addons built in build-prebuild/, the
// transcriber built once per architecture (ggml picks its instruction set per architecture) and
// joined with lipo, each file then signed ad hoc. Only the machine's own platform is made: the
// macOS cross-build is a check and never ships.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { build, run, root } = require('./build.js');
const { buildTranscriberOrExit } = require('./build-transcriber.js');
const { checkPrebuild, ADDONS } = require('./check-prebuild.js');
const { PREBUILDS_ROOT, prebuildFolderName, prebuildAddonName } = require('../lib/prebuilds.js');
const { TRANSCRIBER_NAME, TRANSCRIBER_DIR } = require('../lib/transcriber-path.js');

const MAC_ARCHS = [
  { node: 'x64', apple: 'x86_64' },
  { node: 'arm64', apple: 'arm64' },
];

function targetFolder() {
  const archs = process.platform === 'darwin' ? MAC_ARCHS.map((arch) => arch.node) : [process.arch];
  return path.join(PREBUILDS_ROOT, prebuildFolderName(process.platform, archs));
}

function shippedFiles(folder) {
  return [...ADDONS.map((name) => path.join(folder, prebuildAddonName(name))), path.join(folder, TRANSCRIBER_NAME)];
}

// Copies of the built files under their shipped names. `addonDir` holds <name>.node.
function collect(folder, addonDir, transcriber) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  for (const name of ADDONS) fs.copyFileSync(path.join(addonDir, `${name}.node`), path.join(folder, prebuildAddonName(name)));
  fs.copyFileSync(transcriber, path.join(folder, TRANSCRIBER_NAME));
  fs.chmodSync(path.join(folder, TRANSCRIBER_NAME), 0o755);
}

function prebuildLinux(folder) {
  build();
  collect(folder, path.join(root, 'build'), path.join(TRANSCRIBER_DIR, TRANSCRIBER_NAME));
}

function prebuildMac(folder) {
  const buildDir = path.join(root, 'build-prebuild');
  // A build folder without tests is universal (CMakeLists.txt); said here as well, so an older
  // cache in that folder cannot narrow it.
  build({ buildDir, transcriber: false, cmakeArgs: ['-DCMAKE_OSX_ARCHITECTURES=arm64;x86_64'] });
  const slices = MAC_ARCHS.map(({ apple }) =>
    buildTranscriberOrExit({
      outDir: path.join(buildDir, `transcriber-${apple}`),
      cmakeArgs: [`-DCMAKE_OSX_ARCHITECTURES=${apple}`, '-DCMAKE_OSX_DEPLOYMENT_TARGET=13.0'],
    }),
  );
  const universal = path.join(buildDir, TRANSCRIBER_NAME);
  run('lipo', ['-create', '-output', universal, ...slices]);
  collect(folder, buildDir, universal);
  for (const file of shippedFiles(folder)) {
    run('codesign', ['--force', '--sign', '-', file]);
    const archs = execFileSync('lipo', ['-archs', file], { encoding: 'utf8' }).trim().split(/\s+/);
    for (const { apple } of MAC_ARCHS)
      if (!archs.includes(apple)) throw new Error(`${file} lacks ${apple} (it has ${archs.join(', ')})`);
  }
}

function prebuild({ ifMissing = false } = {}) {
  if (!['linux', 'darwin'].includes(process.platform)) {
    console.error(`tessorin-native: no prebuilds are made on ${process.platform}`);
    process.exit(1);
  }
  const folder = targetFolder();
  const relative = path.relative(root, folder);
  if (ifMissing && shippedFiles(folder).every((file) => fs.existsSync(file))) {
    console.log(`tessorin-native: ${relative} is there already`);
    return folder;
  }
  if (process.platform === 'darwin') prebuildMac(folder);
  else prebuildLinux(folder);
  const check = checkPrebuild(folder, { backends: true });
  if (!check.ok) {
    fs.rmSync(folder, { recursive: true, force: true });
    console.error(`tessorin-native: the prebuild in ${relative} is unusable: ${check.reason}`);
    process.exit(1);
  }
  console.log(`tessorin-native: made ${relative}: ${fs.readdirSync(folder).join(', ')}`);
  return folder;
}

module.exports = { prebuild };

if (require.main === module) prebuild({ ifMissing: process.argv.includes('--if-missing') });
