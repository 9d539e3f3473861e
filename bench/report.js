'use strict';
// Turns the figures of one bench run into rows and prints them as one table. A row's ratio is
// "ours / baseline", timed side by side in this run (C++ rows: the two alternate iteration by
// iteration), or a measured figure over its limit; the verdict compares it with the goal.

const fs = require('node:fs');

function cpuHas(flag) {
  try {
    return new RegExp(`\\b${flag}\\b`).test(fs.readFileSync('/proc/cpuinfo', 'utf8'));
  } catch {
    return false;
  }
}

function duration(ns) {
  if (ns < 1e3) return `${ns.toFixed(1)} ns`;
  if (ns < 1e6) return `${(ns / 1e3).toFixed(0)} µs`;
  return `${(ns / 1e6).toFixed(2)} ms`;
}

// Google Benchmark's JSON → { row: { ratio, oursNs, baselineNs } }, each the median over the
// repetitions of the row's paired timings (bench/bench_registry.hpp).
function nativeRows(report) {
  const rows = {};
  for (const entry of report.benchmarks) {
    if (entry.aggregate_name !== 'median' || entry.error_occurred) continue;
    rows[entry.run_name.replace(/\/manual_time$/, '')] = {
      ratio: entry.ratio,
      oursNs: entry.ours_ns,
      baselineNs: entry.baseline_ns,
    };
  }
  return rows;
}

const missing = (goal, what) => ({ goal, what, missing: true });

// A paired C++ row: ours against its baseline.
function pairRow(native, goal, what, name, limit) {
  const row = native[name];
  if (!row) return missing(goal, what);
  return { goal, what, measured: duration(row.oursNs), baseline: duration(row.baselineNs), ratio: row.ratio, limit };
}

// A measured figure against a limit of the same unit.
function limitRow(goal, what, value, limit, unit, digits = 1) {
  if (value === undefined || value === null || !Number.isFinite(value)) return missing(goal, what);
  return {
    goal,
    what,
    measured: `${value.toFixed(digits)} ${unit}`,
    baseline: `${limit} ${unit} (limit)`,
    ratio: value / limit,
    limit: 1,
  };
}

function infoRow(goal, what, measured) {
  return { goal, what, measured, baseline: '', ratio: NaN };
}

// The main vector path of the CPU the bench ran on: AVX2 on x86-64, NEON on ARM (against libyuv's
// NEON rows there).
function conversionRows(native, arch = process.arch) {
  const rows = [];
  const widest = cpuHas('avx512bw') ? 1.0 : 1.3;
  for (const size of ['1080p', '2160p']) {
    for (const residency of ['cache', 'memory']) {
      rows.push(pairRow(native, '1', `bgra_to_nv12 ${size}, source in ${residency} / libyuv ARGBToNV12`,
        `convert/fastest-vs-libyuv/${size}/${residency}`, widest));
    }
  }
  const [mainPath, mainLabel] = arch === 'arm64' ? ['neon', 'NEON'] : ['avx2', 'AVX2'];
  for (const size of ['1080p', '2160p']) {
    for (const residency of ['cache', 'memory']) {
      rows.push(pairRow(native, '1', `  ${mainLabel} path ${size} ${residency} / libyuv`,
        `convert/${mainPath}-vs-libyuv/${size}/${residency}`, 1.3));
    }
  }
  for (const [path, label] of [['avx512bw', 'AVX-512BW'], ['sse2', 'SSE2'], ['scalar', 'scalar']]) {
    const name = `convert/${path}-vs-libyuv/1080p/cache`;
    if (native[name]) rows.push(pairRow(native, '1', `  ${label} path 1080p cache / libyuv`, name));
  }
  rows.push(pairRow(native, '1', '  bgra_to_nv12 1080p cache / memcpy of the BGRA frame',
    'convert/fastest-vs-memcpy/1080p/cache'));
  rows.push(pairRow(native, '1', '  libyuv 1080p cache / memcpy of the BGRA frame', 'convert/libyuv-vs-memcpy/1080p/cache'));
  return rows;
}

function pictureRows(native) {
  return [
    pairRow(native, '2', 'mock picture 2160p, drawn into warm memory / memset', 'picture/paint-vs-memset/2160p', 1.2),
    pairRow(native, '2', '  the same in a new frame buffer / memset', 'picture/draw-new-buffer-vs-memset/2160p'),
  ];
}

function streamRows(goal, label, stream) {
  if (!stream) return [missing(goal, label)];
  return [
    { goal, what: `${label}: frames / 60 per s`, measured: `${stream.fps.toFixed(1)} fps`, baseline: '60 fps',
      ratio: stream.fps / 60, limit: 0.99, atLeast: true },
    { goal, what: '  sequence gaps', measured: String(stream.gaps), baseline: '0', ratio: stream.gaps, limit: 0 },
    limitRow(goal, '  CPU of production and delivery / one core', stream.cpuOfOneCore * 100, 35, '%'),
    infoRow(goal, '  minor page faults per frame', stream.faultsPerFrame.toFixed(0)),
  ];
}

function frameMemoryRows(native, nv12, nv12OnePass) {
  return [
    pairRow(native, '3', 'new 2160p BGRA frame buffer, written / memset of mapped memory',
      'frame-memory/fresh-vs-warm/2160p-bgra'),
    pairRow(native, '3', 'new 2160p NV12 frame buffer, written / memset of mapped memory',
      'frame-memory/fresh-vs-warm/2160p-nv12'),
    ...streamRows('3', 'mock 2160p NV12, 60 fps, no-op callback', nv12),
    pairRow(native, '3', 'draw_mock_picture_nv12 2160p / draw_mock_picture + bgra_to_nv12',
      'picture/nv12-one-pass-vs-two-pass/2160p'),
    ...streamRows('3', 'the same stream drawn by draw_mock_picture_nv12 (probe → sink)', nv12OnePass),
  ];
}

function memoryRows(bgra, keepAll) {
  const rows = [];
  if (bgra) {
    rows.push(limitRow('4', `mock 2160p BGRA, 60 fps, callback keeps nothing (${bgra.frames} frames): peak RSS`,
      bgra.peakRssMb, 400, 'MB', 0));
    rows.push(infoRow('4', '  sequence gaps; minor page faults per frame',
      `${bgra.gaps}; ${bgra.faultsPerFrame.toFixed(0)}`));
  } else {
    rows.push(missing('4', 'mock 2160p BGRA stream'));
  }
  rows.push(keepAll
    ? { goal: '4', what: `2160p BGRA, callback keeps every Buffer (${keepAll.frames} frames): most frames waiting`,
      measured: String(keepAll.maxWaiting), baseline: '3 (limit)', ratio: keepAll.maxWaiting / 3, limit: 1 }
    : missing('4', 'keep-every-Buffer stream'));
  return rows;
}

function latencyRows(latency) {
  const rows = [];
  const framePair = latency['frame-handoff-pair'];
  const batchPair = latency['batch-handoff-pair'];
  const frame = latency['frame-latency'];
  const input = latency['input-latency'];
  const batchHop = latency['batch-hop-latency'];
  const batchRecordHop = latency['batch-record-hop-latency'];
  const us = (value) => `${value.toFixed(0)} µs`;
  const spread = (pair) => `${pair.spread[0].toFixed(2)}–${pair.spread[1].toFixed(2)}`;
  // The hand-offs are judged against this machine's own bare hop, the two taking turns in one run.
  const pairRows = (pair, what, last) => {
    if (!pair) return [missing('5', what)];
    return [
      { goal: '5', what, measured: us(pair.medianUs), baseline: us(pair.hopMedianUs), ratio: pair.ratio, limit: 1.1 },
      infoRow('5', '  the ratio over eighths of each run, lowest–highest', spread(pair)),
      limitRow('5', `  hand-off → ${last} p99`, pair.p99Us / 1000, 5, 'ms', 2),
    ];
  };
  rows.push(...pairRows(framePair, '1080p BGRA hand-off → onFrame median / bare thread-safe-function hop', 'onFrame'));
  rows.push(...pairRows(batchPair, 'input batch hand-off → onEvents median / bare hop with nothing to build',
    'onEvents'));
  // What building a batch's objects through Node-API costs, as the addon does when loaded
  // without input.js: the bare hop, alone and building the objects of a two-move batch.
  if (batchRecordHop && batchHop) {
    rows.push(infoRow('5', '  without input.js: bare hop; hop building a two-move batch through Node-API',
      `${us(batchHop.medianUs)}; ${us(batchRecordHop.medianUs)}`));
  }
  if (frame) {
    rows.push(limitRow('5', 'mock 1080p BGRA, timestampUs → onFrame median (drawing included)', frame.medianUs, 100,
      'µs', 0));
    rows.push(limitRow('5', '  p99', frame.p99Us / 1000, 5, 'ms', 2));
  }
  rows.push(input ? limitRow('5', 'mock input 240 Hz, batch time → onEvents median', input.medianUs, 50, 'µs', 0)
    : missing('5', 'input batches'));
  return rows;
}

function clockRows(native, nowCost) {
  return [
    nowCost
      ? { goal: '6', what: 'nowUs() from JavaScript / process.hrtime.bigint()', measured: duration(nowCost.nowUsNs),
        baseline: duration(nowCost.hrtimeNs), ratio: nowCost.nowUsNs / nowCost.hrtimeNs, limit: 1.5 }
      : missing('6', 'nowUs from JavaScript'),
    pairRow(native, '6', 'clock::now_us() / clock_gettime(CLOCK_MONOTONIC)', 'clock/now_us-vs-clock_gettime', 1.2),
  ];
}

function x11PictureRows(native) {
  const rows = [];
  for (const size of ['1080p', '2160p']) {
    rows.push(pairRow(native, 'x11', `x11 BGRX → BGRA copy, alpha forced, ${size} / memcpy`,
      `x11/copy-opaque-vs-memcpy/${size}`, 1.2));
  }
  for (const [from, to] of [['2160p', '1080p'], ['1080p', '720p']]) {
    rows.push(pairRow(native, 'x11', `x11 downscale ${from} → ${to} (libyuv box, alpha forced) / libyuv ARGBScale box`,
      `x11/scale-vs-libyuv-box/${from}-to-${to}`, 1.3));
  }
  rows.push(pairRow(native, 'x11', '  portable fallback without libyuv, 2160p → 1080p / libyuv ARGBScale box',
    'x11/fallback-scale-vs-libyuv-box/2160p-to-1080p'));
  return rows;
}

function buildRows({ native, latency, nv12, nv12OnePass, bgra, keepAll, nowCost }) {
  return [
    ...conversionRows(native),
    ...pictureRows(native),
    ...frameMemoryRows(native, nv12, nv12OnePass),
    ...memoryRows(bgra, keepAll),
    ...latencyRows(latency),
    ...clockRows(native, nowCost),
    ...x11PictureRows(native),
  ];
}

function verdict(row) {
  if (row.missing) return 'not run';
  if (row.limit === undefined || !Number.isFinite(row.ratio)) return '';
  const met = row.atLeast ? row.ratio >= row.limit : row.ratio <= row.limit;
  return `${met ? 'met' : 'NOT met'} (${row.atLeast ? '≥' : '≤'} ${row.limit})`;
}

function formatTable(rows) {
  const header = ['goal', 'row', 'ours', 'baseline', 'ratio', 'verdict'];
  const cells = rows.map((row) => [
    row.goal,
    row.what,
    row.missing ? '—' : row.measured,
    row.missing ? '—' : row.baseline,
    row.missing || !Number.isFinite(row.ratio) ? '' : row.ratio.toFixed(2),
    verdict(row),
  ]);
  const widths = header.map((title, i) => Math.max(title.length, ...cells.map((c) => c[i].length)));
  const line = (values) => `| ${values.map((v, i) => v.padEnd(widths[i])).join(' | ')} |`;
  return [line(header), line(widths.map((w) => '-'.repeat(w))), ...cells.map(line)].join('\n') + '\n';
}

module.exports = { buildRows, conversionRows, formatTable, nativeRows };
