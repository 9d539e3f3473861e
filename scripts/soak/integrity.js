'use strict';
// What a soak session saw, and the checks that find anything lost that must never be: audio
// chunks (10 ms apart, none missing), lost-source errors (one for every screen session that
// outlived the loss time) and input events (every scripted click, scroll and key of the mock's
// six-second cycle, in time order).

const AUDIO_STEP_US = 10000;
const CYCLE_MS = 6000;
// Offsets in the mock input cycle: clicks (down and up), the scroll and, with keys, the key.
const BUTTON_MS = [1000, 1080, 1250, 1330, 1500, 1580, 3000, 3080, 3200, 3280];
const SCROLL_MS = 2000;
const KEY_MS = 2300;

class AudioTrack {
  constructor() {
    this.chunks = 0;
    this.gaps = 0;
    this.last = undefined;
  }

  add(chunk) {
    if (this.last !== undefined && Math.abs(chunk.timestampUs - this.last - AUDIO_STEP_US) > 0.01) this.gaps++;
    this.last = chunk.timestampUs;
    this.chunks++;
  }
}

class ScreenTrack {
  constructor(startedAt) {
    this.startedAt = startedAt;
    this.stoppedAt = undefined;
    this.frames = 0;
    this.gaps = 0;
    this.lastSequence = undefined;
    this.lostErrors = 0;
    this.otherErrors = [];
  }

  addFrame(frame) {
    if (this.lastSequence !== undefined) this.gaps += frame.sequence - this.lastSequence - 1;
    this.lastSequence = frame.sequence;
    this.frames++;
  }

  addError(error) {
    if (error.code === 'SOURCE_LOST') this.lostErrors++;
    else this.otherErrors.push(`${error.code} ${error.message}`);
  }

  // With every delivery drained: a session that ran clearly past the loss time must have had its
  // one error; none may have two.
  problems(loseAfterMs) {
    const problems = [...this.otherErrors];
    if (this.lostErrors > 1) problems.push(`${this.lostErrors} lost-source errors for one session`);
    const ranMs = this.stoppedAt - this.startedAt;
    if (ranMs > loseAfterMs + 1500 && this.lostErrors === 0) problems.push(`no lost-source error after ${Math.round(ranMs)} ms`);
    return problems;
  }
}

class InputTrack {
  constructor(keys) {
    this.keys = keys;
    this.events = [];
    this.batches = 0;
    this.problems = [];
  }

  add(batch) {
    this.batches++;
    if (!Array.isArray(batch) || batch.length === 0) this.problems.push('an empty batch');
    for (const event of batch) {
      const last = this.events[this.events.length - 1];
      if (last && event.timestampUs < last.timestampUs) this.problems.push('events out of time order');
      this.events.push({ kind: event.kind, timestampUs: event.timestampUs });
    }
  }

  // Scripted events that should lie before the last event seen but never arrived (or arrived
  // without being scripted).
  missing() {
    if (this.events.length === 0) return 0;
    const start = this.events[0].timestampUs;
    const lastMs = (this.events[this.events.length - 1].timestampUs - start) / 1000;
    const offsets = [...BUTTON_MS, SCROLL_MS, ...(this.keys ? [KEY_MS] : [])];
    const expected = [];
    for (let cycle = 0; cycle * CYCLE_MS < lastMs; cycle++) {
      for (const offset of offsets) {
        const at = cycle * CYCLE_MS + offset;
        if (at < lastMs - 1e-3) expected.push(at);
      }
    }
    const seen = this.events
      .filter((e) => e.kind !== 'move')
      .map((e) => (e.timestampUs - start) / 1000)
      .filter((at) => at < lastMs - 1e-3);
    expected.sort((a, b) => a - b);
    let missing = Math.abs(expected.length - seen.length);
    for (let i = 0; i < Math.min(expected.length, seen.length); i++) {
      if (Math.abs(expected[i] - seen[i]) > 1e-3) missing++;
    }
    return missing;
  }
}

module.exports = { AudioTrack, ScreenTrack, InputTrack };
