'use strict';
// Rewrites one generated section of docs/benchmarks.md: the lines between
// `<!-- NAME begin -->` and `<!-- NAME end -->`. The rest of the file is written by hand.
const fs = require('node:fs');
const path = require('node:path');

const BENCHMARKS_DOC = path.resolve(__dirname, '..', 'docs', 'benchmarks.md');

function replaceSection(text, name, body) {
  const begin = `<!-- ${name} begin -->`;
  const end = `<!-- ${name} end -->`;
  const from = text.indexOf(begin);
  const to = text.indexOf(end);
  if (from < 0 || to < from) throw new Error(`no "${begin}" … "${end}" section`);
  return `${text.slice(0, from + begin.length)}\n${body.trimEnd()}\n${text.slice(to)}`;
}

function updateDocSection(name, body, file = BENCHMARKS_DOC) {
  fs.writeFileSync(file, replaceSection(fs.readFileSync(file, 'utf8'), name, body));
  return file;
}

module.exports = { replaceSection, updateDocSection, BENCHMARKS_DOC };
