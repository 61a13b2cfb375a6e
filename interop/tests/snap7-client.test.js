'use strict';
// The snap7 client (package node-snap7) against kv-plcsim.
// Usage: node snap7-client.test.js PATH/TO/kv-plcsim
const assert = require('assert/strict');
const { loadPeer, startPlcsim, runChecks, call, skip } = require('./harness');

const exe = process.argv[2];
if (!exe) skip('no kv-plcsim path given');
const snap7 = loadPeer('node-snap7');

async function connect(port, pdu) {
  const c = new snap7.S7Client();
  c.SetParam(c.RemotePort, port);
  if (pdu) c.SetParam(c.PDURequest, pdu);
  await call(c, 'ConnectTo', '127.0.0.1', 0, 2);
  return c;
}

async function main() {
  const plc = await startPlcsim(exe);
  const c = await connect(plc.port);
  const small = await connect(plc.port, 240);
  const ok = await runChecks('snap7 client', [
    ['negotiates its PDU size', async () => {
      assert.equal(c.PDULength(), 480);
      assert.equal(small.PDULength(), 240);
    }],
    ['reads a data block', async () => {
      const d = await call(c, 'DBRead', 1, 0, 7);
      assert.deepEqual([...d], [0x04, 0xD2, 0x40, 0x60, 0x00, 0x00, 0x08]);
    }],
    ['writes and reads back DB and M', async () => {
      await call(c, 'DBWrite', 2, 10, 4, Buffer.from([1, 2, 3, 4]));
      assert.deepEqual([...(await call(c, 'DBRead', 2, 10, 4))], [1, 2, 3, 4]);
      await call(c, 'MBWrite', 100, 3, Buffer.from([9, 8, 7]));
      assert.deepEqual([...(await call(c, 'MBRead', 100, 3))], [9, 8, 7]);
      assert.deepEqual([...(await call(c, 'MBRead', 10, 2))], [0xFF, 0xFE]);
    }],
    ['reads inputs and outputs, writes outputs', async () => {
      assert.deepEqual([...(await call(c, 'EBRead', 0, 1))], [0xA5]);
      assert.deepEqual([...(await call(c, 'ABRead', 2, 2))], [0xBE, 0xEF]);
      await call(c, 'ABWrite', 20, 2, Buffer.from([0x55, 0xAA]));
      assert.deepEqual([...(await call(c, 'ABRead', 20, 2))], [0x55, 0xAA]);
    }],
    ['reads timers and writes counters', async () => {
      assert.deepEqual([...(await call(c, 'TMRead', 3, 1))], [0x12, 0x34]);
      await call(c, 'CTWrite', 6, 1, Buffer.from([0x01, 0x23]));
      const counters = await call(c, 'CTRead', 5, 2);
      assert.deepEqual([...counters], [0x00, 0x99, 0x01, 0x23]);
    }],
    ['reads and writes a single bit', async () => {
      const bit = await call(c, 'ReadArea', c.S7AreaDB, 1, 6 * 8 + 3, 1, c.S7WLBit);
      assert.equal(bit[0], 1);
      await call(c, 'WriteArea', c.S7AreaMK, 0, 40 * 8 + 5, 1, c.S7WLBit, Buffer.from([1]));
      assert.deepEqual([...(await call(c, 'MBRead', 40, 1))], [0x20]);
    }],
    ['reads a large block in several requests at PDU 240', async () => {
      const data = Buffer.alloc(1000);
      for (let i = 0; i < data.length; i++) data[i] = (i * 7) & 0xFF;
      await call(small, 'DBWrite', 2, 0, 1000, data);
      assert.deepEqual(await call(small, 'DBRead', 2, 0, 1000), data);
    }],
    ['multi-item read reports each item', async () => {
      const res = await call(c, 'ReadMultiVars', [
        { Area: c.S7AreaDB, WordLen: c.S7WLByte, DBNumber: 1, Start: 0, Amount: 2 },
        { Area: c.S7AreaDB, WordLen: c.S7WLByte, DBNumber: 9, Start: 0, Amount: 2 },
        { Area: c.S7AreaMK, WordLen: c.S7WLByte, DBNumber: 0, Start: 10, Amount: 2 },
        { Area: c.S7AreaDB, WordLen: c.S7WLByte, DBNumber: 1, Start: 99, Amount: 2 },
        { Area: c.S7AreaPE, WordLen: c.S7WLByte, DBNumber: 0, Start: 0, Amount: 1 },
      ]);
      assert.equal(res.length, 5);
      assert.equal(res[0].Result, 0);
      assert.deepEqual([...res[0].Data], [0x04, 0xD2]);
      assert.notEqual(res[1].Result, 0, 'missing DB');
      assert.equal(res[2].Result, 0);
      assert.deepEqual([...res[2].Data], [0xFF, 0xFE]);
      assert.notEqual(res[3].Result, 0, 'past the end of DB1');
      assert.deepEqual([...res[4].Data], [0xA5]);
    }],
    ['multi-item write', async () => {
      const res = await call(c, 'WriteMultiVars', [
        { Area: c.S7AreaDB, WordLen: c.S7WLByte, DBNumber: 2, Start: 500, Amount: 3, Data: Buffer.from([5, 6, 7]) },
        { Area: c.S7AreaDB, WordLen: c.S7WLByte, DBNumber: 9, Start: 0, Amount: 1, Data: Buffer.from([1]) },
        { Area: c.S7AreaMK, WordLen: c.S7WLByte, DBNumber: 0, Start: 200, Amount: 1, Data: Buffer.from([0x42]) },
      ]);
      assert.equal(res[0].Result, 0);
      assert.notEqual(res[1].Result, 0);
      assert.equal(res[2].Result, 0);
      assert.deepEqual([...(await call(c, 'DBRead', 2, 500, 3))], [5, 6, 7]);
      assert.deepEqual([...(await call(c, 'MBRead', 200, 1))], [0x42]);
    }],
    ['refuses a missing block and a range outside its area', async () => {
      await assert.rejects(call(c, 'DBRead', 9, 0, 2), (e) => /not available/i.test(c.ErrorText(e.code)));
      await assert.rejects(call(c, 'DBRead', 1, 98, 4), (e) => /out of range/i.test(c.ErrorText(e.code)));
      await assert.rejects(call(c, 'MBRead', 255, 2), (e) => /out of range/i.test(c.ErrorText(e.code)));
    }],
    ['CPU information and order code', async () => {
      const info = await call(c, 'GetCpuInfo');
      assert.equal(info.ASName, 'Interop station');
      assert.equal(info.ModuleName, 'Soft CPU');
      assert.equal(info.Copyright, 'Interop copyright');
      assert.equal(info.SerialNumber, 'S-7777');
      assert.equal(info.ModuleTypeName, 'SIM CPU');
      const order = await call(c, 'GetOrderCode');
      assert.equal(order.Code.trim(), 'KV-INTEROP-01');
      assert.deepEqual([order.V1, order.V2, order.V3], [3, 2, 1]);
    }],
    ['SZL read with follow-ups at PDU 240', async () => {
      const szl = await call(small, 'ReadSZL', 0x001C, 0);
      const text = szl.toString('latin1');
      for (const t of ['Interop station', 'Soft CPU', 'Interop copyright', 'S-7777', 'SIM CPU']) {
        assert.ok(text.includes(t), t);
      }
      assert.ok(szl.length >= 340, 'ten records of 34 bytes, got ' + szl.length);
    }],
    ['protection level', async () => {
      const p = await call(c, 'GetProtection');
      assert.deepEqual(p, { sch_schal: 1, sch_par: 0, sch_rel: 1, bart_sch: 2, anl_sch: 0 });
    }],
    ['clock set and read back', async () => {
      const t = new Date(2031, 6, 15, 10, 20, 30);
      await call(c, 'SetPlcDateTime', t);
      const back = await call(c, 'GetPlcDateTime');
      assert.equal(back.getFullYear(), 2031);
      assert.equal(back.getMonth(), 6);
      assert.equal(back.getDate(), 15);
      assert.equal(back.getHours(), 10);
      assert.equal(back.getMinutes(), 20);
    }],
    ['STOP and START with the status in between', async () => {
      assert.equal(await call(c, 'PlcStatus'), c.S7CpuStatusRun);
      await call(c, 'PlcStop');
      assert.equal(await call(small, 'PlcStatus'), c.S7CpuStatusStop);
      await assert.rejects(call(c, 'PlcStop'), (e) => /already/i.test(c.ErrorText(e.code)));
      await call(c, 'PlcHotStart');
      assert.equal(await call(c, 'PlcStatus'), c.S7CpuStatusRun);
      await assert.rejects(call(c, 'PlcHotStart'), (e) => /already/i.test(c.ErrorText(e.code)));
    }],
  ]);
  c.Disconnect();
  small.Disconnect();
  const end = await plc.stop();
  const stoppedCleanly = end.code === 0;
  if (!stoppedCleanly) console.log('FAIL kv-plcsim did not stop cleanly: ' + JSON.stringify(end));
  process.exit(ok && stoppedCleanly ? 0 : 1);
}

main().catch((e) => {
  console.log('FAIL ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
