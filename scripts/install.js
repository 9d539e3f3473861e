#!/usr/bin/env node
// npm's install step: builds the addons and the transcriber (scripts/build.js).
//
// `npx tessorin-record` (npm exec) run inside a checkout links the checkout into npm's cache as a
// package and runs its install step again, which would reconfigure and rebuild the very build
// the command is about to use. That one case builds nothing: the checkout is built by its own
// `npm install` or `npm run build`.
'use strict';

const path = require('node:path');
const { build, root } = require('./build.js');

const linkedForExec =
  process.env.npm_command === 'exec' &&
  process.env.npm_config_local_prefix !== undefined &&
  path.resolve(process.env.npm_config_local_prefix) === root;

if (!linkedForExec) build();
