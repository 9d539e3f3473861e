'use strict';
// Shared pieces of the input tests: the record shapes and a bounded collector of batches.

const EVENT_KEYS = ['kind', 'x', 'y', 'button', 'dx', 'dy', 'timestampUs'];
const ERROR_KEYS = ['code', 'message'];

// Starts a session, gathers batches until `enough(batches)` holds, stops the session and
// resolves with { id, batches, stopped }. Every batch is checked on arrival to be a non-empty
// array in time order. An error record or the time limit rejects (and stops the session).
function collectBatches(input, options, enough, { timeoutMs = 20000 } = {}) {
  const wanted = typeof enough === 'number' ? (batches) => batches.length >= enough : enough;
  return new Promise((resolve, reject) => {
    const batches = [];
    let finished = false;
    let timer;
    let id;
    const finish = (error) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      const stopped = input.stop(id);
      if (error) reject(error);
      else resolve({ id, batches, stopped });
    };
    id = input.start(
      options,
      (batch) => {
        if (finished) return;
        if (!Array.isArray(batch) || batch.length === 0) {
          finish(new Error(`onEvents got ${JSON.stringify(batch)}`));
          return;
        }
        for (let i = 1; i < batch.length; i++) {
          if (!(batch[i - 1].timestampUs <= batch[i].timestampUs)) {
            finish(new Error(`batch out of time order: ${JSON.stringify(batch)}`));
            return;
          }
        }
        batches.push(batch);
        if (wanted(batches)) finish();
      },
      (error) => finish(new Error(`error record: ${error.code} ${error.message}`)),
    );
    timer = setTimeout(
      () => finish(new Error(`${batches.length} batches after ${timeoutMs} ms, not enough`)),
      timeoutMs,
    );
  });
}

// Microseconds after the session's start (the first batch's move) at which `event` lies.
function offsetUs(batches, event) {
  return event.timestampUs - batches[0][0].timestampUs;
}

module.exports = { EVENT_KEYS, ERROR_KEYS, collectBatches, offsetUs };
