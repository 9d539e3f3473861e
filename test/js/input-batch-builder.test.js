'use strict';
// The event objects onEvents receives are the same whether input.js's batch builder builds them
// or the addon does (as it does when loaded without input.js): the replay addon hands one table
// of batches to the input sink both ways.

const test = require('node:test');
const assert = require('node:assert/strict');
const { buildBatch } = require('../../lib/input-batch-builder.js');
const { loadReplayAddon, runFixture, describeRun, failIfLoopStaysHeld, replayed, exactly } = require('./helpers.js');

failIfLoopStaysHeld();

const replayer = loadReplayAddon('tessorin_input_batch_replay');

test('the batch builder builds exactly the objects the addon builds', async () => {
  const built = await replayed(replayer);

  let builderCalls = 0;
  replayer.installBatchBuilder((...args) => {
    builderCalls += 1;
    return buildBatch(...args);
  });
  const fromBuilder = await replayed(replayer);
  assert.equal(builderCalls, fromBuilder.length, 'every batch went through the builder');

  assert.equal(fromBuilder.length, built.length);
  for (let b = 0; b < built.length; b += 1) {
    assert.ok(Array.isArray(fromBuilder[b]), `batch ${b}`);
    assert.equal(Object.getPrototypeOf(fromBuilder[b]), Array.prototype);
    assert.deepEqual(fromBuilder[b].map(exactly), built[b].map(exactly), `batch ${b}`);
  }
  // The table's large batches came through whole, past the room the builder first packs into.
  assert.deepEqual(built.map((batch) => batch.length), [1, 8, 6, 5, 64, 300, 3]);
});

test('an exception onEvents throws reaches uncaughtException either way, and delivery goes on', async () => {
  for (const mode of ['builder', 'addon']) {
    const run = await runFixture('input-batch-replay-throws.js', { args: [mode] });
    assert.equal(run.code, 0, describeRun(run));
    assert.deepEqual(run.result, { caught: ['onEvents threw'], batchesAfterThrow: run.result.expected - 1, expected: 7 }, mode);
  }
});

test('the builder refuses what is not a function', () => {
  for (const value of [undefined, null, 1, 'buildBatch', {}]) {
    assert.throws(() => replayer.installBatchBuilder(value), { code: 'FunctionExpected', reason: 'INVALID_ARGUMENT' });
  }
});
