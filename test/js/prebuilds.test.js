'use strict';
// Finding the prebuild folder in node-gyp-build's layout, and the install's check of a prebuild:
// a folder whose binaries don't load or don't start must send the install to a build from source.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prebuildDir, prebuildAddonName } = require('../../lib/prebuilds.js');
const { checkPrebuild, ADDONS } = require('../../scripts/check-prebuild.js');
const { addonPath } = require('../../lib/addon-path.js');
const { SHELL_SCRIPT_LINE } = require('./helpers.js');

function folderWith(names) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-prebuilds-'));
  for (const name of names) fs.mkdirSync(path.join(root, name));
  return root;
}

test('the prebuild folder for a platform and architecture', async (t) => {
  const cases = [
    { folders: ['linux-x64', 'darwin-x64+arm64'], platform: 'linux', arch: 'x64', found: 'linux-x64' },
    { folders: ['linux-x64', 'darwin-x64+arm64'], platform: 'darwin', arch: 'arm64', found: 'darwin-x64+arm64' },
    { folders: ['darwin-x64+arm64', 'darwin-arm64'], platform: 'darwin', arch: 'arm64', found: 'darwin-arm64' },
    { folders: ['linux-x64'], platform: 'linux', arch: 'arm64', found: null },
    { folders: ['linux-x64-extra', 'linux', 'linux-'], platform: 'linux', arch: 'x64', found: null },
    { folders: [], platform: 'linux', arch: 'x64', found: null },
  ];
  for (const { folders, platform, arch, found } of cases) {
    await t.test(`${platform}-${arch} among [${folders.join(', ')}]`, () => {
      const root = folderWith(folders);
      try {
        const dir = prebuildDir({ root, platform, arch });
        assert.equal(dir && path.basename(dir), found);
      } finally {
        fs.rmSync(root, { recursive: true, force: true });
      }
    });
  }
  assert.equal(prebuildDir({ root: path.join(os.tmpdir(), 'tessorin-no-such-folder') }), null);
});

// A prebuild folder made from the addons the tests load, with `transcriber` as its program.
function prebuildFolder(transcriber, { brokenAddon = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-prebuild-'));
  for (const name of ADDONS) {
    const target = path.join(dir, prebuildAddonName(name));
    if (brokenAddon) fs.writeFileSync(target, 'not a shared object');
    else fs.copyFileSync(addonPath(name), target);
  }
  fs.writeFileSync(path.join(dir, 'tessorin-transcribe'), transcriber, { mode: 0o755 });
  return dir;
}

test('the install check of a prebuild', async (t) => {
  const cases = [
    { what: 'loads and starts', script: SHELL_SCRIPT_LINE + '\nexit 0\n', ok: true },
    {
      what: 'a processor without the instruction set is no reason to build',
      script: SHELL_SCRIPT_LINE + '\necho "error: this processor lacks AVX2; the transcriber is built for" >&2\nexit 1\n',
      ok: true,
    },
    {
      what: 'a transcriber that does not start',
      script: SHELL_SCRIPT_LINE + "\necho \"tessorin-transcribe: version 'GLIBC_2.99' not found\" >&2\nexit 1\n",
      reason: /the transcriber does not start \(.*GLIBC_2\.99/,
    },
    { what: 'addons that do not load', script: SHELL_SCRIPT_LINE + '\nexit 0\n', brokenAddon: true, reason: /the addons do not load \(Error: / },
  ];
  for (const { what, script, brokenAddon, ok, reason } of cases) {
    await t.test(what, () => {
      const dir = prebuildFolder(script, { brokenAddon });
      try {
        const check = checkPrebuild(dir);
        if (ok) assert.deepEqual(check, { ok: true });
        else {
          assert.equal(check.ok, false);
          assert.match(check.reason, reason);
        }
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
