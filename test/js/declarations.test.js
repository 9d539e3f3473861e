'use strict';
// The TypeScript declarations against the addons: test/types/usage.ts uses every export as an
// application would and lists every declared name and record property; the compiler checks it
// against index.d.ts, capture.d.ts and input.d.ts, and the compiled program then runs against the
// mock addons, whose exports and records must have exactly the declared names.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

function compilerPath() {
  try {
    require.resolve('@types/node/package.json', { paths: [root] });
    const manifest = require.resolve('typescript/package.json', { paths: [root] });
    return path.join(path.dirname(manifest), require(manifest).bin.tsc);
  } catch {
    return null;
  }
}

const tsc = compilerPath();

test('the declarations match what the addons export and make', { skip: !tsc && 'needs the development packages typescript and @types/node (npm install)' }, () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tessorin-types-'));
  try {
    // The compiled program requires the package by name, as an application does.
    fs.mkdirSync(path.join(scratch, 'node_modules'));
    fs.symlinkSync(root, path.join(scratch, 'node_modules', 'tessorin-native'), 'dir');
    const out = path.join(scratch, 'out');
    const compiled = spawnSync(process.execPath, [tsc, '-p', path.join(root, 'test', 'types'), '--outDir', out], {
      cwd: root,
      encoding: 'utf8',
    });
    assert.equal(compiled.status, 0, `tsc failed:\n${compiled.stdout}${compiled.stderr}`);

    const ran = spawnSync(process.execPath, [path.join(out, 'usage.js')], {
      encoding: 'utf8',
      timeout: 60_000,
      env: {
        ...process.env,
        TESSORIN_CAPTURE_MOCK: '1',
        TESSORIN_INPUT_MOCK: '1',
        TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS: '300',
      },
    });
    assert.equal(ran.status, 0, `the compiled program failed:\n${ran.stderr}`);
    const { declared, exported, seen, thrown, values } = JSON.parse(ran.stdout);

    assert.deepEqual(exported.capture, declared.capture, 'capture addon exports');
    assert.deepEqual(exported.input, declared.input, 'input addon exports');
    for (const record of ['Source', 'Capabilities', 'Frame', 'AudioChunk', 'CaptureErrorRecord'])
      assert.deepEqual(seen[record], declared[record], `${record} properties`);
    // `key` is the one property present only on key events.
    const withoutKey = declared.InputEvent.filter((name) => name !== 'key');
    for (const [kind, properties] of Object.entries(seen).filter(([name]) => name.startsWith('InputEvent ')))
      assert.deepEqual(properties, kind === 'InputEvent key' ? declared.InputEvent : withoutKey, `${kind} properties`);
    assert.deepEqual(thrown.CaptureError, { code: 'GenericFailure', reason: 'SOURCE_NOT_FOUND' });
    assert.equal(thrown.InputError.reason, 'INVALID_ARGUMENT');
    assert.equal(values.captureBackend, 'mock');
    assert.equal(values.windowExclusion, true, 'the mock cuts excluded windows out');
    assert.equal(values.inputBackend, 'mock');
    assert.equal(typeof values.program, 'string');
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
