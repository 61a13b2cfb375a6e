'use strict';
// Shared pieces of the interop tests: starting kv-plcsim, loading a peer
// from this folder's node_modules, and a small runner that reports every
// check (a failing check does not hide the ones after it).
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// ctest treats this exit code as "skipped" (SKIP_RETURN_CODE).
const SKIP = 77;

function skip(message) {
  console.log('SKIPPED: ' + message);
  process.exit(SKIP);
}

function loadPeer(name) {
  try {
    return require(path.join(__dirname, '..', 'node_modules', name));
  } catch (e) {
    skip(`peer "${name}" is not available (${e.message.split('\n')[0]}); run scripts/setup-interop.sh`);
  }
  return null;
}

// The soft PLC these tests talk to: areas, start values and identity.
const PLC_CONFIG = {
  cpu: { mode: 'RUN', pdu_size: 960 },
  identity: {
    as_name: 'Interop station', module_name: 'Soft CPU', copyright: 'Interop copyright',
    serial_number: 'S-7777', module_type: 'SIM CPU', order_code: 'KV-INTEROP-01', version: '3.2.1',
  },
  protection: { level: 1, switch: 'RUN-P' },
  areas: {
    inputs: 64, outputs: 64, flags: 256, timers: 32, counters: 32,
    data_blocks: [{ number: 1, size: 100 }, { number: 2, size: 1000 }],
  },
  values: [
    { address: 'DB1.DBW0', type: 'INT', value: 1234 },
    { address: 'DB1.DBD2', type: 'REAL', value: 3.5 },
    { address: 'DB1.DBX6.3', value: true },
    { address: 'IB0', bytes: 'A5' },
    { address: 'QW2', type: 'WORD', value: 48879 },
    { address: 'MW10', type: 'INT', value: -2 },
    { address: 'T3', bytes: '12 34' },
    { address: 'C5', bytes: '00 99' },
  ],
};

// Spawns a server that prints "listening on HOST:PORT"; resolves with
// { port, child } once it has.
function startListening(name, command, args) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(name + ' did not start')), 20000);
    child.on('exit', (code) => reject(new Error(name + ' exited with ' + code)));
    child.stdout.on('data', (chunk) => {
      out += chunk.toString();
      const m = /listening on [\d.]+:(\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({ port: Number(m[1]), child });
    });
  });
}

// Starts kv-plcsim on a free loopback port; resolves with { port, stop }.
async function startPlcsim(exe, config = PLC_CONFIG, extraArgs = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-interop-'));
  const configPath = path.join(dir, 'plc.json');
  fs.writeFileSync(configPath, JSON.stringify(config));
  const { port, child } = await startListening('kv-plcsim', exe, ['--config', configPath, '--port', '0', ...extraArgs]);
  return {
    port,
    stop: () => new Promise((done) => {
      child.on('exit', (code, signal) => {
        fs.rmSync(dir, { recursive: true, force: true });
        done({ code, signal });
      });
      child.kill('SIGTERM');
    }),
  };
}

// Runs named async checks in order and exits 0 when all passed, 1 otherwise.
async function runChecks(title, checks) {
  let failed = 0;
  for (const [name, fn] of checks) {
    try {
      await fn();
      console.log(`ok   ${title}: ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${title}: ${name}\n     ${e && e.stack ? e.stack : e}`);
    }
  }
  console.log(`${title}: ${checks.length - failed} of ${checks.length} checks passed`);
  return failed === 0;
}

// Wraps a callback API (last argument a node-style callback) in a promise.
function call(obj, method, ...args) {
  return new Promise((resolve, reject) => {
    obj[method](...args, (err, value) => (err ? reject(Object.assign(new Error(`${method}: ${err}`), { code: err })) : resolve(value)));
  });
}

module.exports = { SKIP, skip, loadPeer, startListening, startPlcsim, runChecks, call, PLC_CONFIG };
