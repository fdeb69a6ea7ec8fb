'use strict';
// The voice codec helper. The application starts it once with this file and talks to it through
// standard input and output, one request at a time, whole files each way:
//   ready:   after start, one answer: status 0 when the codec module loaded, else 1 and the reason
//   request: op (1 byte: 'D' decode SILK to PCM, 'E' encode PCM to SILK), sample rate (u32 LE),
//            length (u32 LE), that many bytes
//   answer:  status (1 byte: 0 done, 1 failed), length (u32 LE), that many bytes: the result,
//            or the reason of the failure as UTF-8 text
// Decoding gives signed 16-bit little-endian mono samples at the rate asked; encoding takes them.
// The helper ends when its standard input ends.

const MAX_REQUEST = 256 * 1024 * 1024;

function answer(status, payload) {
  const head = Buffer.alloc(5);
  head.writeUInt8(status, 0);
  head.writeUInt32LE(payload.length, 1);
  process.stdout.write(Buffer.concat([head, payload]));
}

function fail(reason) {
  answer(1, Buffer.from(String(reason), 'utf8'));
}

let silk;
try {
  silk = require('silk-wasm');
} catch (e) {
  fail('the SILK codec module cannot be loaded: ' + (e && e.message ? e.message : e));
  process.exitCode = 3;
  process.stdin.destroy();
  return;
}
answer(0, Buffer.alloc(0));

// Bytes received and not yet taken, as a list of chunks (joined only when a request is whole).
let chunks = [];
let received = 0;
let busy = false;

function take(n) {
  const all = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, received);
  const head = Buffer.from(all.subarray(0, n));
  const rest = all.subarray(n);
  chunks = rest.length ? [rest] : [];
  received = rest.length;
  return head;
}

function peekHeader() {
  if (chunks.length > 1 && chunks[0].length < 9) {
    chunks = [Buffer.concat(chunks, received)];
  }
  return chunks[0];
}

async function serve(op, rate, data) {
  try {
    if (op === 0x44) {
      const result = await silk.decode(data, rate);
      answer(0, Buffer.from(result.data.buffer, result.data.byteOffset, result.data.byteLength));
    } else if (op === 0x45) {
      const result = await silk.encode(data, rate);
      answer(0, Buffer.from(result.data.buffer, result.data.byteOffset, result.data.byteLength));
    } else {
      fail('unknown request');
    }
  } catch (e) {
    fail(e && e.message ? e.message : e);
  }
}

async function pump() {
  if (busy) return;
  busy = true;
  while (received >= 9) {
    const head = peekHeader();
    const op = head.readUInt8(0);
    const rate = head.readUInt32LE(1);
    const length = head.readUInt32LE(5);
    if (length > MAX_REQUEST) {
      fail('request too large');
      process.exit(4);
    }
    if (received < 9 + length) break;
    take(9);
    const data = take(length);
    await serve(op, rate, data);
  }
  busy = false;
}

process.stdin.on('data', (chunk) => {
  chunks.push(chunk);
  received += chunk.length;
  pump();
});
process.stdin.on('end', () => process.exit(0));
