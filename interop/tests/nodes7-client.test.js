'use strict';
// The nodes7 client against kv-plcsim.
// Usage: node nodes7-client.test.js PATH/TO/kv-plcsim
const assert = require('assert/strict');
const { loadPeer, startPlcsim, runChecks, skip } = require('./harness');

const exe = process.argv[2];
if (!exe) skip('no kv-plcsim path given');
const NodeS7 = loadPeer('nodes7');

function connect(port) {
  const conn = new NodeS7({ silent: true });
  return new Promise((resolve, reject) => {
    conn.initiateConnection({ port, host: '127.0.0.1', rack: 0, slot: 2, timeout: 10000 }, (err) => {
      if (err) reject(new Error('connect: ' + JSON.stringify(err)));
      else {
        conn.setTranslationCB((tag) => tag);
        resolve(conn);
      }
    });
  });
}

function readItems(conn, items) {
  conn.removeItems();
  conn.addItems(items);
  return new Promise((resolve) => conn.readAllItems((anythingBad, values) => resolve({ anythingBad, values })));
}

function writeItems(conn, items, values) {
  return new Promise((resolve, reject) => {
    const busy = conn.writeItems(items, values, (anythingBad) => resolve(anythingBad));
    if (busy) reject(new Error('a write is already in progress'));
  });
}

async function main() {
  const plc = await startPlcsim(exe);
  const conn = await connect(plc.port);
  const ok = await runChecks('nodes7 client', [
    // Timers and counters are left out: nodes7 sends their number multiplied
    // by 8, where the S7 convention (and snap7) sends the number itself.
    ['reads typed values from every area', async () => {
      const r = await readItems(conn, ['DB1,INT0', 'DB1,REAL2', 'DB1,X6.3', 'IB0', 'QW2', 'MW10']);
      assert.equal(r.anythingBad, false, JSON.stringify(r.values));
      assert.equal(r.values['DB1,INT0'], 1234);
      assert.equal(r.values['DB1,REAL2'], 3.5);
      assert.equal(r.values['DB1,X6.3'], true);
      assert.equal(r.values.IB0, 0xA5);
      assert.equal(r.values.QW2, 0xBEEF);
      assert.equal(r.values.MW10, 0xFFFE);
    }],
    ['writes values and reads them back', async () => {
      const items = ['DB2,INT100', 'DB2,REAL104', 'M20.3', 'DB2,BYTE200.4', 'MW30'];
      const values = [-1234, 12.25, true, [1, 2, 3, 4], 4660];
      assert.equal(await writeItems(conn, items, values), false);
      const r = await readItems(conn, items);
      assert.equal(r.anythingBad, false, JSON.stringify(r.values));
      assert.equal(r.values['DB2,INT100'], -1234);
      assert.equal(r.values['DB2,REAL104'], 12.25);
      assert.equal(r.values['M20.3'], true);
      assert.deepEqual(r.values['DB2,BYTE200.4'], [1, 2, 3, 4]);
      assert.equal(r.values.MW30, 4660);
    }],
    ['many items are packed into several requests', async () => {
      const items = [];
      for (let i = 0; i < 120; i++) items.push(`DB2,INT${300 + 4 * i}`);
      const values = items.map((_, i) => i * 3 - 100);
      assert.equal(await writeItems(conn, items, values), false);
      const r = await readItems(conn, items);
      assert.equal(r.anythingBad, false);
      items.forEach((item, i) => assert.equal(r.values[item], i * 3 - 100, item));
    }],
    ['a missing block and a range outside its area read as bad quality', async () => {
      const r = await readItems(conn, ['DB9,INT0', 'DB1,INT98', 'DB1,INT0', 'DB1,BYTE99.2']);
      assert.equal(r.anythingBad, true);
      assert.equal(r.values['DB1,INT0'], 1234, 'the good item keeps its value');
      for (const bad of ['DB9,INT0', 'DB1,BYTE99.2']) {
        const v = r.values[bad];
        const isBad = v === null || v === undefined || (typeof v === 'string' && v.startsWith('BAD')) ||
          (Array.isArray(v) && v.some((x) => x === null || (typeof x === 'string' && x.startsWith('BAD'))));
        assert.ok(isBad, `${bad}: ${JSON.stringify(v)}`);
      }
      assert.equal(await writeItems(conn, ['DB9,INT0'], [1]), true, 'a write to a missing block is bad');
    }],
  ]);
  await new Promise((resolve) => conn.dropConnection(resolve));

  // The same packing against a PLC that agrees only PDU 240.
  const small = await startPlcsim(exe, undefined, ['--pdu', '240']);
  const conn240 = await connect(small.port);
  const ok240 = await runChecks('nodes7 client at PDU 240', [
    ['many items are packed into requests that fit', async () => {
      const items = [];
      for (let i = 0; i < 60; i++) items.push(`DB2,DINT${4 * i}`);
      items.push('DB2,BYTE400.300');
      const values = items.map((_, i) => (i < 60 ? 100000 * i - 7 : Array.from({ length: 300 }, (__, k) => k & 0xFF)));
      assert.equal(await writeItems(conn240, items, values), false);
      const r = await readItems(conn240, items);
      assert.equal(r.anythingBad, false);
      items.forEach((item, i) => assert.deepEqual(r.values[item], values[i], item));
    }],
  ]);
  await new Promise((resolve) => conn240.dropConnection(resolve));
  const end240 = await small.stop();

  const end = await plc.stop();
  const stoppedCleanly = end.code === 0 && end240.code === 0;
  if (!stoppedCleanly) console.log('FAIL kv-plcsim did not stop cleanly: ' + JSON.stringify([end, end240]));
  process.exit(ok && ok240 && stoppedCleanly ? 0 : 1);
}

main().catch((e) => {
  console.log('FAIL ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
