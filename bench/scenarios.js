'use strict';
// The JavaScript side of the benchmark. Each scenario runs alone in its own process, since the
// addons pick their backend once per process and a scenario must not disturb the next:
//
//   node bench/scenarios.js <scenario> [seconds]
//
// prints one JSON object with the scenario's figures. TESSORIN_BUILD_DIR names the build whose
// addons are loaded; the bench probe addon sits in its bench/ folder.

const path = require('node:path');

const buildDir = process.env.TESSORIN_BUILD_DIR || path.join(__dirname, '..', 'build-bench');
const { installBatchBuilder } = require('../lib/input-batch-builder.js');
const { installFrameBuilder } = require('../lib/capture-frame-builder.js');
// An addon as the package loads it: given the builders capture.js and input.js hand over (the
// probe takes both, for its sinks of either addon).
function load(name) {
  const addon = require(path.join(buildDir, `${name}.node`));
  installFrameBuilder(addon);
  installBatchBuilder(addon);
  return addon;
}

const FULL_HD = { width: 1920, height: 1080 };
const WARM_UP_FRAMES = 30;
const WARM_UP_CLICKS = 5;

function percentile(sorted, fraction) {
  if (sorted.length === 0) return NaN;
  const index = Math.min(sorted.length - 1, Math.max(0, Math.ceil(fraction * sorted.length) - 1));
  return sorted[index];
}

function latencySummary(samples) {
  const sorted = Float64Array.from(samples).sort();
  return { count: sorted.length, medianUs: percentile(sorted, 0.5), p99Us: percentile(sorted, 0.99) };
}

// Process figures since `since` (a snapshot from snapshot()).
function snapshot() {
  return { wall: process.hrtime.bigint(), cpu: process.cpuUsage(), usage: process.resourceUsage() };
}
function since(start) {
  const end = snapshot();
  const wallUs = Number(end.wall - start.wall) / 1000;
  const cpuUs = end.cpu.user - start.cpu.user + end.cpu.system - start.cpu.system;
  return {
    wallUs,
    cpuOfOneCore: cpuUs / wallUs,
    minorFaults: end.usage.minorPageFault - start.usage.minorPageFault,
    maxRssMb: end.usage.maxRSS / 1024,
  };
}

// Sequence numbers seen → frames the sink dropped on the way.
function gapsIn(sequences) {
  let gaps = 0;
  for (let i = 1; i < sequences.length; i += 1) gaps += sequences[i] - sequences[i - 1] - 1;
  return gaps;
}

// Runs a mock screen session for `seconds` with `onFrame`, then stops it; resolves, once its queue
// has drained, with the figures from the first frame to the stop.
function runMockScreen(sourceId, options, seconds, onFrame) {
  process.env.TESSORIN_CAPTURE_MOCK = '1';
  const capture = load('tessorin_capture');
  let start = null;
  return new Promise((resolve, reject) => {
    const id = capture.startScreen(
      sourceId,
      options,
      (frame) => {
        if (start === null) start = snapshot();  // start-up is not streaming
        onFrame(frame, capture);
      },
      (error) => reject(new Error(`${error.code} ${error.message}`)),
    );
    setTimeout(() => {
      const figures = since(start);
      capture.stop(id);
      setTimeout(() => resolve(figures), 200);
    }, seconds * 1000);
  });
}

// Hand-off → callback through the probe's bare hop: `bytes` of external Buffer (or none, or with
// `record` "batch" an input batch's record built on the way), `rate` hops a second.
async function hopLatency(bytes, rate, seconds, record) {
  const probe = load('bench/tessorin_bench_probe');
  const count = Math.round(seconds * rate);
  const latencies = [];
  await new Promise((resolve) => {
    let seen = 0;
    probe.hop(bytes, rate, count, (payload, handoffUs) => {
      const now = probe.nowUs();
      if (seen >= WARM_UP_FRAMES) latencies.push(now - handoffUs);
      seen += 1;
      if (seen === count) setTimeout(resolve, 100);
    }, record);
  });
  return latencySummary(latencies);
}

// Spread of a ratio of medians: the ratio within each of `blocks` consecutive stretches of the
// run, lowest and highest.
function blockRatios(ours, hop, blocks) {
  const ratios = [];
  const median = (values) => latencySummary(values).medianUs;
  for (let b = 0; b < blocks; b += 1) {
    const slice = (values) => values.slice(Math.floor((b * values.length) / blocks), Math.floor(((b + 1) * values.length) / blocks));
    ratios.push(median(slice(ours)) / median(slice(hop)));
  }
  return ratios.sort((a, b) => a - b);
}

// Our hand-off of `kind` ("frame" or "batch") and the bare hop taking turns on one thread (see
// the probe's pair()): both medians, their ratio, and the ratio's spread over eight stretches.
async function pairedLatency(kind, rate, seconds) {
  const probe = load('bench/tessorin_bench_probe');
  const count = Math.round(seconds * rate);
  const hop = [];
  const ours = [];
  let seen = 0;
  await new Promise((resolve, reject) => {
    // Each callback reads the clock first, before it looks at what it was given.
    const arrived = (latencies, now, handoffUs) => {
      if (seen >= WARM_UP_FRAMES) latencies.push(now - handoffUs);
      seen += 1;
      if (seen === count) setTimeout(resolve, 100);
    };
    const onOurs = kind === 'frame'
      ? (frame) => {
        const now = probe.nowUs();
        arrived(ours, now, frame.timestampUs);
      }
      : (events) => {
        const now = probe.nowUs();
        arrived(ours, now, events[events.length - 1].timestampUs);
      };
    probe.pair(kind, rate, count,
      (payload, handoffUs) => {
        const now = probe.nowUs();
        arrived(hop, now, handoffUs);
      },
      onOurs,
      (error) => reject(new Error(`${error.code} ${error.message}`)));
  });
  const oursSummary = latencySummary(ours);
  const hopSummary = latencySummary(hop);
  const spread = blockRatios(ours, hop, 8);
  return {
    count: ours.length,
    medianUs: oursSummary.medianUs,
    p99Us: oursSummary.p99Us,
    hopMedianUs: hopSummary.medianUs,
    ratio: oursSummary.medianUs / hopSummary.medianUs,
    spread: [spread[0], spread[spread.length - 1]],
  };
}

const scenarios = {
  // Mock 1920 × 1080 BGRA frames at 60 fps, idle JavaScript thread: timestampUs (the frame's
  // scheduled time) → first line of onFrame. Drawing the frame lies between the two.
  async 'frame-latency'(seconds = 10) {
    const latencies = [];
    await runMockScreen('mock-display-1', { fps: 60, format: 'bgra' }, seconds, (frame, capture) => {
      const now = capture.nowUs();
      if (frame.sequence >= WARM_UP_FRAMES) latencies.push(now - frame.timestampUs);
    });
    return latencySummary(latencies);
  },

  // The same frames handed to the capture addon's sink by the probe, stamped at hand-off.
  async 'feed-latency'(seconds = 10) {
    const probe = load('bench/tessorin_bench_probe');
    const count = Math.round(seconds * 60);
    const latencies = [];
    await new Promise((resolve, reject) => {
      let seen = 0;
      probe.feed(FULL_HD.width, FULL_HD.height, 60, 'bgra', count, (frame) => {
        const now = probe.nowUs();
        if (frame.sequence >= WARM_UP_FRAMES) latencies.push(now - frame.timestampUs);
        seen += 1;
        if (frame.sequence === count - 1 || seen === count) setTimeout(resolve, 100);
      }, (error) => reject(new Error(`${error.code} ${error.message}`)));
    });
    return latencySummary(latencies);
  },

  // The floor: a bare thread-safe-function hop of an 8 MB external Buffer, 60 times a second.
  'hop-latency': (seconds = 10) => hopLatency(FULL_HD.width * FULL_HD.height * 4, 60, seconds),

  // The floor for input batches: a bare thread-safe-function hop with nothing to build, 240 a second.
  'batch-hop-latency': (seconds = 10) => hopLatency(0, 240, seconds),

  // The bare hop that builds the batch's record on the JavaScript thread, as the sink's routine
  // does: the part of the hand-off that record building takes.
  'batch-record-hop-latency': (seconds = 10) => hopLatency(0, 240, seconds, 'batch'),

  // The frame hand-off and the bare hop of its 8 MB, taking turns, 60 hand-offs a second in all.
  'frame-handoff-pair': (seconds = 10) => pairedLatency('frame', 60, seconds),

  // The input batch hand-off and the bare hop with nothing to build, taking turns, 240 a second.
  'batch-handoff-pair': (seconds = 10) => pairedLatency('batch', 240, seconds),

  // Batches of two moves handed to the input addon's sink by the probe, 240 a second, the last
  // event stamped at hand-off.
  async 'batch-feed-latency'(seconds = 10) {
    const probe = load('bench/tessorin_bench_probe');
    const count = Math.round(seconds * 240);
    const latencies = [];
    await new Promise((resolve, reject) => {
      let seen = 0;
      probe.feedBatches(240, count, (events) => {
        const now = probe.nowUs();
        if (seen >= WARM_UP_FRAMES) latencies.push(now - events[events.length - 1].timestampUs);
        seen += 1;
        if (seen === count) setTimeout(resolve, 100);
      }, (error) => reject(new Error(`${error.code} ${error.message}`)));
    });
    return latencySummary(latencies);
  },

  // Mock input at 240 batches a second: the batch's last timestamp (the tick's due time, when the
  // batch is handed over) → first line of onEvents.
  async 'input-latency'(seconds = 12) {
    process.env.TESSORIN_INPUT_MOCK = '1';
    const input = load('tessorin_input');
    const latencies = [];
    let batches = 0;
    await new Promise((resolve, reject) => {
      const id = input.start({ hz: 240 }, (events) => {
        const now = input.nowUs();
        batches += 1;
        if (batches <= WARM_UP_FRAMES) return;
        let last = -Infinity;
        for (const event of events) last = Math.max(last, event.timestampUs);
        latencies.push(now - last);
      }, (error) => reject(new Error(`${error.code} ${error.message}`)));
      setTimeout(() => {
        input.stop(id);
        setTimeout(resolve, 100);
      }, seconds * 1000);
    });
    return latencySummary(latencies);
  },

  // The xinput2 backend on a private Xvfb: an XTest click leaves the clicker (its send time on
  // the shared clock) → the down record's first line of onEvents, and → the record's timestampUs
  // (read by our input thread). Clicks 20 ms apart, the session at 60 Hz.
  async 'xinput2-latency'(seconds = 8) {
    const { startDesktop, desktopSkipReason } = require('../test/js/desktop-servers.js');
    const clicker = path.join(buildDir, 'bench', 'tessorin_xtest_clicker');
    const skip = desktopSkipReason() || (!require('node:fs').existsSync(clicker) && 'no tessorin_xtest_clicker');
    if (skip) return { skipped: skip };
    const desktop = await startDesktop();
    try {
      delete process.env.TESSORIN_INPUT_MOCK;
      Object.assign(process.env, desktop.env);
      const input = load('tessorin_input');
      const arrivals = [];
      const id = input.start({ hz: 60 }, (events) => {
        const now = input.nowUs();
        for (const event of events) if (event.kind === 'down') arrivals.push({ now, read: event.timestampUs });
      }, () => {});
      const clicks = Math.max(20, Math.round((seconds * 1000) / 20));
      const { execFile } = require('node:child_process');
      const sent = await new Promise((resolve, reject) => {
        execFile(clicker, [String(clicks), '20'], { env: process.env }, (error, stdout) =>
          error ? reject(error) : resolve(stdout.trim().split('\n').map(Number)));
      });
      await new Promise((resolve) => setTimeout(resolve, 200));
      input.stop(id);
      const pairs = Math.min(sent.length, arrivals.length);
      const toCallback = [];
      const toThread = [];
      for (let i = WARM_UP_CLICKS; i < pairs; i += 1) {
        toCallback.push(arrivals[i].now - sent[i]);
        toThread.push(arrivals[i].read - sent[i]);
      }
      const summary = latencySummary(toCallback);
      return { ...summary, sent: sent.length, received: arrivals.length, threadMedianUs: latencySummary(toThread).medianUs };
    } finally {
      await desktop.stop();
    }
  },

  // Mock 3840 × 2160 NV12 at 60 fps into a callback that does nothing: frame rate, sequence gaps,
  // CPU for production and delivery together, page faults per frame.
  async 'nv12-stream'(seconds = 10) {
    const sequences = [];
    const figures = await runMockScreen('mock-display-2', { fps: 60, format: 'nv12' }, seconds, (frame) => {
      sequences.push(frame.sequence);
    });
    const frames = sequences.length;
    return {
      frames,
      fps: (frames * 1e6) / figures.wallUs,
      gaps: gapsIn(sequences),
      cpuOfOneCore: figures.cpuOfOneCore,
      faultsPerFrame: figures.minorFaults / frames,
    };
  },

  // The same stream with the NV12 picture drawn by draw_mock_picture_nv12 (a pair of rows at a
  // time, no whole BGRA picture), handed to the capture addon's sink by the probe as the mock's
  // capture thread would.
  async 'nv12-one-pass-stream'(seconds = 10) {
    const probe = load('bench/tessorin_bench_probe');
    const count = Math.round(seconds * 60);
    const sequences = [];
    let start = null;
    let figures = null;
    await new Promise((resolve, reject) => {
      probe.feed(3840, 2160, 60, 'nv12', count, (frame) => {
        if (start === null) start = snapshot();
        sequences.push(frame.sequence);
        if (frame.sequence === count - 1) {
          figures = since(start);
          setTimeout(resolve, 100);
        }
      }, (error) => reject(new Error(`${error.code} ${error.message}`)), 'mock');
    });
    const frames = sequences.length;
    return {
      frames,
      fps: ((frames - 1) * 1e6) / figures.wallUs,
      gaps: gapsIn(sequences),
      cpuOfOneCore: figures.cpuOfOneCore,
      faultsPerFrame: figures.minorFaults / frames,
    };
  },

  // Mock 3840 × 2160 BGRA at 60 fps into a callback that keeps nothing: peak RSS of the process.
  async 'bgra-stream'(seconds = 60) {
    const sequences = [];
    const figures = await runMockScreen('mock-display-2', { fps: 60, format: 'bgra' }, seconds, (frame) => {
      sequences.push(frame.sequence);
    });
    return {
      frames: sequences.length,
      gaps: gapsIn(sequences),
      peakRssMb: figures.maxRssMb,
      cpuOfOneCore: figures.cpuOfOneCore,
      faultsPerFrame: figures.minorFaults / sequences.length,
    };
  },

  // 3840 × 2160 BGRA frames handed to the sink at 60 fps into a callback that keeps every Buffer.
  // A frame waited for every later frame that had been handed over before its callback began; the
  // probe stamps hand-off exactly, so this counts what the sink let queue up.
  async 'keep-all'(seconds = 1.5) {
    const probe = load('bench/tessorin_bench_probe');
    const count = Math.round(seconds * 60);
    const kept = [];
    const seen = [];
    await new Promise((resolve, reject) => {
      probe.feed(3840, 2160, 60, 'bgra', count, (frame) => {
        seen.push({ handoff: frame.timestampUs, begin: probe.nowUs() });
        kept.push(frame.data);
      }, (error) => reject(new Error(`${error.code} ${error.message}`)));
      setTimeout(resolve, seconds * 1000 + 1500);
    });
    let maxWaiting = 0;
    for (let i = 0; i < seen.length; i += 1) {
      let waiting = 0;
      for (let j = i; j < seen.length && seen[j].handoff <= seen[i].begin; j += 1) waiting += 1;
      maxWaiting = Math.max(maxWaiting, waiting);
    }
    return { frames: seen.length, kept: kept.length, maxWaiting, peakRssMb: process.resourceUsage().maxRSS / 1024 };
  },

  // Cost of one nowUs() call beside process.hrtime.bigint(), in alternating timed blocks; the
  // fastest block of each is kept.
  async 'now-cost'() {
    process.env.TESSORIN_CAPTURE_MOCK = '1';
    const capture = load('tessorin_capture');
    const calls = 1_000_000;
    const time = (read) => {
      const begin = process.hrtime.bigint();
      let sink = 0;
      for (let i = 0; i < calls; i += 1) sink += Number(read() > 0);
      const end = process.hrtime.bigint();
      if (sink !== calls) throw new Error('clock read went backwards');
      return Number(end - begin) / calls;
    };
    const readers = { nowUs: () => capture.nowUs(), hrtime: () => process.hrtime.bigint() };
    const best = { nowUs: Infinity, hrtime: Infinity };
    for (let round = 0; round < 15; round += 1) {
      for (const [name, read] of Object.entries(readers)) best[name] = Math.min(best[name], time(read));
    }
    return { nowUsNs: best.nowUs, hrtimeNs: best.hrtime };
  },
};

async function main() {
  const [name, seconds] = process.argv.slice(2);
  const scenario = scenarios[name];
  if (!scenario) {
    console.error(`unknown scenario ${name}; one of: ${Object.keys(scenarios).join(', ')}`);
    process.exit(2);
  }
  const result = await scenario(seconds === undefined ? undefined : Number(seconds));
  process.stdout.write(`${JSON.stringify(result)}\n`);
  process.exit(0);  // sessions and probe threads are done; do not wait for anything else
}

if (require.main === module) {
  main().catch((error) => {
    console.error(error.stack || String(error));
    process.exit(1);
  });
}

module.exports = { scenarios: Object.keys(scenarios) };
