'use strict';
// The README's first-capture sample, run as it stands there: saved as a file in the checkout
// (where require('tessorin-native') names the package itself) and run with the mock backend.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');

function readmeSample() {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const match = /save it as `example\.js` and run `TESSORIN_CAPTURE_MOCK=1 node example\.js`:\n\n```js\n([\s\S]*?)```/.exec(
    readme,
  );
  assert.ok(match, 'the README holds the sample and the command that runs it');
  return match[1];
}

test('the README sample prints frames for a second and exits', () => {
  const file = path.join(root, `.readme-sample-${process.pid}.js`);
  fs.writeFileSync(file, readmeSample());
  try {
    const run = spawnSync(process.execPath, [file], {
      cwd: root,
      env: { ...process.env, TESSORIN_CAPTURE_MOCK: '1' },
      encoding: 'utf8',
      timeout: 60_000,
    });
    assert.equal(run.status, 0, run.stderr);
    const lines = run.stdout.trim().split('\n');
    for (const line of lines) assert.match(line, /^\d+ \d+(\.\d+)? 1920×1080$/);
    // 30 fps for a second; the bound only guards against a sample that stops at once or never.
    assert.ok(lines.length >= 5 && lines.length <= 40, `${lines.length} frames`);
    assert.equal(lines[0].split(' ')[0], '0');
  } finally {
    fs.rmSync(file, { force: true });
  }
});
