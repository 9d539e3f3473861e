'use strict';
// What the summary reports about each stream: frames lost to sequence gaps, and time spans.

// Counts received frames and the frames missing between them. Sequences start at 0 and count
// up by one per captured frame, so every skipped number is a frame that was dropped on the way.
class SequenceCounter {
  constructor() {
    this.received = 0;
    this.lost = 0;
    this.next = 0;
  }

  add(sequence) {
    this.received += 1;
    const gap = (sequence - this.next) >>> 0; // unsigned 32-bit, so a wrap-around is no gap
    if (gap >= 0x80000000) return; // a number from the past: neither a loss nor a new high
    this.lost += gap;
    this.next = (sequence + 1) >>> 0;
  }
}

// First and last timestamp of a stream (earliest and latest, whatever the delivery order).
class TimeSpan {
  constructor() {
    this.first = null;
    this.last = null;
    this.count = 0;
  }

  add(timestampUs) {
    if (this.first === null || timestampUs < this.first) this.first = timestampUs;
    if (this.last === null || timestampUs > this.last) this.last = timestampUs;
    this.count += 1;
  }
}

// Input events per kind, in the order the kinds first appear.
class KindCounter {
  constructor() {
    this.counts = new Map();
  }

  add(kind) {
    this.counts.set(kind, (this.counts.get(kind) ?? 0) + 1);
  }

  get total() {
    let total = 0;
    for (const count of this.counts.values()) total += count;
    return total;
  }
}

module.exports = { SequenceCounter, TimeSpan, KindCounter };
