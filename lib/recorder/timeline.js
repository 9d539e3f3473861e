'use strict';
// The recording's time line: from `originUs` to `endUs` on the addons' shared clock. Video and
// audio are both placed on it by their timestampUs, so that the constant-rate video and the audio
// come out the same length whatever arrived late, was dropped, or never came: a slot without a
// new frame repeats the picture before it, a stretch without audio is silence.

// Number of whole steps of `perSecond` between origin and t (rounded to the nearest step).
function stepsAt(timeUs, originUs, perSecond) {
  return Math.round(((timeUs - originUs) * perSecond) / 1e6);
}

// Frame slots 0 … total-1, slot k showing the time origin + k/fps. A frame takes the slot nearest
// its timestamp.
class VideoTimeline {
  constructor({ originUs, endUs, fps }) {
    this.originUs = originUs;
    this.fps = fps;
    this.endUs = endUs;
    this.total = Math.max(0, stepsAt(endUs, originUs, fps));
    this.written = 0; // slots filled so far
    this.hasPicture = false;
    this.repeated = 0; // slots filled with an earlier picture
  }

  // Moves the end earlier (an end later than the one set is ignored).
  setEnd(endUs) {
    this.endUs = Math.min(this.endUs, endUs);
    this.total = Math.max(0, stepsAt(this.endUs, this.originUs, this.fps));
  }

  // What to write for a frame stamped `timestampUs`: `previous` repeats of the latest picture
  // (for slots the source left empty), then `current` copies of this frame; `keep` says whether
  // this frame becomes the latest picture at all (not when it lies beyond the end).
  place(timestampUs) {
    const slot = stepsAt(timestampUs, this.originUs, this.fps);
    if (slot >= this.total) return { keep: false, previous: 0, current: 0 };
    if (slot < this.written || slot < 0) {
      // Its slot is taken (or lies before the origin): it only becomes the picture for what follows.
      this.hasPicture = true;
      return { keep: true, previous: 0, current: 0 };
    }
    let previous = 0;
    let current = 1;
    if (this.hasPicture) previous = slot - this.written;
    else current = slot - this.written + 1; // the first picture also stands for the slots before it
    this.hasPicture = true;
    this.repeated += previous + current - 1;
    this.written = slot + 1;
    return { keep: true, previous, current };
  }

  // Repeats of the latest picture that fill the slots before `timeUs` (where no frame came in
  // time to take them).
  fillTo(timeUs) {
    if (!this.hasPicture) return 0;
    const count = Math.max(0, Math.min(stepsAt(timeUs, this.originUs, this.fps), this.total) - this.written);
    this.repeated += count;
    this.written += count;
    return count;
  }

  // Repeats of the latest picture that fill the time line to its end.
  remaining() {
    if (!this.hasPicture) return 0;
    const count = Math.max(0, this.total - this.written);
    this.repeated += count;
    this.written += count;
    return count;
  }
}

// Sample frames 0 … total-1 at the rate of the first chunk. A chunk goes where its timestamp
// says; within `toleranceSeconds` of the end of what is written it simply follows on, since
// the stamps of a stream jitter a little. Further ahead the gap becomes silence; further back the
// overlap is left out.
class AudioTimeline {
  constructor({ originUs, endUs, toleranceSeconds = 0.02 }) {
    this.originUs = originUs;
    this.endUs = endUs;
    this.toleranceSeconds = toleranceSeconds;
    this.sampleRate = 0;
    this.written = 0;
    this.silence = 0; // sample frames of silence put in so far
  }

  // Moves the end earlier (an end later than the one set is ignored).
  setEnd(endUs) {
    this.endUs = Math.min(this.endUs, endUs);
  }

  get total() {
    return this.sampleRate === 0 ? 0 : Math.max(0, stepsAt(this.endUs, this.originUs, this.sampleRate));
  }

  // For a chunk of `frames` sample frames stamped `timestampUs`: `silence` frames to write first,
  // then frames `skip` … `skip + take - 1` of the chunk.
  place(timestampUs, frames, sampleRate) {
    if (this.sampleRate === 0) this.sampleRate = sampleRate;
    const total = this.total;
    const tolerance = Math.round(this.toleranceSeconds * this.sampleRate);
    const at = stepsAt(timestampUs, this.originUs, this.sampleRate);
    let silence = 0;
    let skip = 0;
    if (at > this.written + tolerance) silence = at - this.written;
    else if (at < this.written - tolerance) skip = this.written - at;
    else if (this.written === 0 && at < 0) skip = -at; // stamped before the origin
    skip = Math.min(skip, frames); // a chunk wholly in the past is left out wholly
    silence = Math.min(silence, total - this.written);
    const take = Math.max(0, Math.min(frames - skip, total - this.written - silence));
    this.silence += silence;
    this.written += silence + take;
    return { silence, skip, take };
  }

  // Silence up to `timeUs` (where no audio came in time), at `sampleRate` if no chunk has
  // set the rate yet.
  fillTo(timeUs, sampleRate) {
    if (this.sampleRate === 0) this.sampleRate = sampleRate;
    const count = Math.max(0, Math.min(stepsAt(timeUs, this.originUs, this.sampleRate), this.total) - this.written);
    this.silence += count;
    this.written += count;
    return count;
  }

  // Silence that fills the time line to its end.
  remaining() {
    const count = Math.max(0, this.total - this.written);
    this.silence += count;
    this.written += count;
    return count;
  }
}

module.exports = { VideoTimeline, AudioTimeline };
