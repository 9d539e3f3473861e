'use strict';
// The input addon's batch builder (input/src/js_batch_builder.hpp): the addon packs a batch into
// numbers and makes this one call; the event objects are built here, as object literals, and
// handed to onEvents. Each object has the properties kind, x, y, button, dx, dy, timestampUs in
// that order, then key when the event has key text: the objects the addon itself would build.

const KIND_NAMES = ['move', 'down', 'up', 'scroll', 'key'];
const STRIDE = 8; // numbers per event; the last is 1 when the event has key text

function buildBatch(onEvents, slots, count, keys) {
  const events = [];
  let nextKey = 0;
  for (let i = 0, at = 0; i < count; i += 1, at += STRIDE) {
    const event = {
      kind: KIND_NAMES[slots[at]],
      x: slots[at + 1],
      y: slots[at + 2],
      button: slots[at + 3],
      dx: slots[at + 4],
      dy: slots[at + 5],
      timestampUs: slots[at + 6],
    };
    if (slots[at + 7] !== 0) event.key = keys[nextKey++];
    events.push(event);
  }
  onEvents(events);
}

// Gives `addon` (the input addon's module object) the builder, then takes the hook away so that
// the module object shows only its functions.
function installBatchBuilder(addon) {
  if (typeof addon.installBatchBuilder !== 'function') return;
  addon.installBatchBuilder(buildBatch);
  delete addon.installBatchBuilder;
}

module.exports = { buildBatch, installBatchBuilder };
