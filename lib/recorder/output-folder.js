'use strict';
// Where a recording goes: a folder named on the command line, taken relative to the folder the
// command was run from (npm's INIT_CWD under `npm run`, which changes into the package first),
// or recordings/<date>_<time> there. A folder that already holds anything is never written into.
const fs = require('node:fs');
const path = require('node:path');

class OutputFolderError extends Error {}

function timestampFolderName(date) {
  const two = (n) => String(n).padStart(2, '0');
  return (
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}_` +
    `${two(date.getHours())}-${two(date.getMinutes())}-${two(date.getSeconds())}`
  );
}

// The folder the user ran the command from.
function invocationFolder(env = process.env, cwd = process.cwd()) {
  return env.INIT_CWD ? path.resolve(env.INIT_CWD) : cwd;
}

function resolveOutDir(out, { base, now = new Date() }) {
  return path.resolve(base, out ?? path.join('recordings', timestampFolderName(now)));
}

// Creates the folder (and its parents), or accepts an existing empty one. Returns whether it was
// created here, so that it can be removed again if the recording leaves nothing in it.
function prepareOutputFolder(dir) {
  let stat = null;
  try {
    stat = fs.statSync(dir);
  } catch (error) {
    if (error.code !== 'ENOENT') throw new OutputFolderError(`can't use ${dir}: ${error.message}`);
  }
  if (stat !== null) {
    if (!stat.isDirectory()) throw new OutputFolderError(`${dir} exists and is not a folder`);
    if (fs.readdirSync(dir).length > 0)
      throw new OutputFolderError(`${dir} already holds files; name a new or empty folder with --out`);
    return { created: false };
  }
  try {
    fs.mkdirSync(dir, { recursive: true });
  } catch (error) {
    throw new OutputFolderError(`can't create ${dir}: ${error.message}`);
  }
  return { created: true };
}

// Removes a folder this run created if nothing was written into it.
function removeIfEmpty(dir, { created }) {
  if (!created) return false;
  try {
    if (fs.readdirSync(dir).length > 0) return false;
    fs.rmdirSync(dir);
    return true;
  } catch {
    return false;
  }
}

module.exports = {
  OutputFolderError,
  timestampFolderName,
  invocationFolder,
  resolveOutDir,
  prepareOutputFolder,
  removeIfEmpty,
};
