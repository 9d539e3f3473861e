'use strict';
// Shared pieces of the input tests: the record shapes and a bounded collector of batches.

const { collectUntil } = require('./helpers.js');

const EVENT_KEYS = ['kind', 'x', 'y', 'button', 'dx', 'dy', 'timestampUs'];
const ERROR_KEYS = ['code', 'message'];

// Starts a session, gathers batches until `enough(batches)` holds, stops the session and
// resolves with { id, batches, stopped }. Every batch is checked on arrival to be a non-empty
// array in time order. An error record or the time limit rejects (and stops the session).
async function collectBatches(input, options, enough, { timeoutMs } = {}) {
  const { id, items, stopped } = await collectUntil({
    start: (onItem, onError) => input.start(options, onItem, onError),
    stop: (sessionId) => input.stop(sessionId),
    enough,
    what: 'batches',
    reject: batchProblem,
    timeoutMs,
  });
  return { id, batches: items, stopped };
}

function batchProblem(batch) {
  if (!Array.isArray(batch) || batch.length === 0) return `onEvents got ${JSON.stringify(batch)}`;
  for (let i = 1; i < batch.length; i++) {
    if (!(batch[i - 1].timestampUs <= batch[i].timestampUs)) return `batch out of time order: ${JSON.stringify(batch)}`;
  }
  return null;
}

// Microseconds after the session's start (the first batch's move) at which `event` lies.
function offsetUs(batches, event) {
  return event.timestampUs - batches[0][0].timestampUs;
}

module.exports = { EVENT_KEYS, ERROR_KEYS, collectBatches, offsetUs };
