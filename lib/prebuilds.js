'use strict';
// The prebuilt binaries shipped in the package, in node-gyp-build's layout:
// prebuilds/<platform>-<arch>[+<arch>...]/<name>.napi[.glibc].node, and the transcriber program
// beside them. A single-architecture folder wins over a universal one, as node-gyp-build picks.
const fs = require('node:fs');
const path = require('node:path');

const PREBUILDS_ROOT = path.resolve(__dirname, '..', 'prebuilds');

// Linux binaries are linked against glibc; node-gyp-build tells musl systems by this file.
function libcTag(platform) {
  if (platform !== 'linux') return '';
  return fs.existsSync('/etc/alpine-release') ? '.musl' : '.glibc';
}

function prebuildFolderName(platform = process.platform, archs = [process.arch]) {
  return `${platform}-${archs.join('+')}`;
}

// The folder of prebuilds for this platform and architecture, or null.
function prebuildDir({ root = PREBUILDS_ROOT, platform = process.platform, arch = process.arch } = {}) {
  let names;
  try {
    names = fs.readdirSync(root);
  } catch {
    return null;
  }
  const matches = names
    .map((name) => {
      const [folderPlatform, archList, ...rest] = name.split('-');
      const archs = archList ? archList.split('+') : [];
      return rest.length === 0 && folderPlatform === platform && archs.includes(arch) ? { name, archs } : null;
    })
    .filter(Boolean)
    .sort((a, b) => a.archs.length - b.archs.length);
  return matches.length > 0 ? path.join(root, matches[0].name) : null;
}

function prebuildAddonName(name, platform = process.platform) {
  return `${name}.napi${libcTag(platform)}.node`;
}

module.exports = { PREBUILDS_ROOT, prebuildDir, prebuildFolderName, prebuildAddonName };
