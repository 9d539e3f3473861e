'use strict';
// The threads behind the promise-returning capture functions are few and bounded: a burst of
// calls queues on them, and stopAsync stops and settles even when no thread can be had at all.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const h = require('./helpers.js');

const MOCK = { TESSORIN_CAPTURE_MOCK: '1' };

test('3000 promises pending at once run on a handful of threads and all settle', async () => {
  const run = await h.runFixture('promise-burst.js', {
    env: { ...MOCK, TESSORIN_CAPTURE_MOCK_LATENCY_MS: '2' },
    timeoutMs: 120000,
  });
  assert.ok(!run.timedOut && run.code === 0, h.describeRun(run));
  assert.equal(run.result.calls, 3000);
  assert.equal(run.result.right, 3000);
  // Four work threads and two stop threads, plus any the host itself starts meanwhile.
  assert.ok(run.result.extraThreads <= 12, `${run.result.extraThreads} extra threads`);
});

const fixture = path.join(__dirname, 'fixtures', 'stop-async-no-threads.js');
const asNobody = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'];

// Root is not held to RLIMIT_NPROC, so the child runs as an unprivileged user under the limit;
// that user must be able to read the fixture and the addon where this checkout lies.
function whyNotUnprivileged() {
  if (process.getuid?.() !== 0) return 'needs root to run a child as another user';
  if (spawnSync('prlimit', ['--version']).status !== 0) return 'needs prlimit (util-linux)';
  const files = [fixture, path.join(h.buildDir, 'tessorin_capture.node')];
  const probe = `for (const f of ${JSON.stringify(files)}) require('node:fs').accessSync(f, require('node:fs').constants.R_OK)`;
  if (spawnSync(asNobody[0], [...asNobody.slice(1), process.execPath, '-e', probe]).status !== 0) {
    return 'needs setpriv and a checkout that an unprivileged user can read';
  }
  return false;
}

test('stopAsync with the threads used up stops the session and settles', { skip: whyNotUnprivileged() }, () => {
  const env = { ...process.env, ...MOCK, TESSORIN_BUILD_DIR: h.buildDir };
  const run = spawnSync(
    'prlimit',
    ['--nproc=60:60', ...asNobody, process.execPath, fixture],
    { env, encoding: 'utf8', timeout: 120000 },
  );
  const lines = run.stdout.trim().split('\n');
  let result;
  try {
    result = JSON.parse(lines[lines.length - 1]);
  } catch {
    assert.fail(`status ${run.status} signal ${run.signal}\nstdout: ${run.stdout}\nstderr: ${run.stderr}`);
  }
  assert.match(result.exhaustion, /could not start a capture thread/);
  assert.equal(result.threw, undefined);
  assert.equal(result.stopped, true);
  assert.equal(result.unknown, false);
  // Chunks queued before the stop may still arrive; a running session would add about 30.
  assert.ok(result.chunksAfterStop <= 3, `${result.chunksAfterStop} chunks after the stop`);
});
