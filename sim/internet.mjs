// The simulated Mac's internet, served on 127.0.0.1 while the program looks
// after a copy of the simulated Mac: a DNS responder that gives every name an
// address (names under .invalid do not exist, as on the real internet), the
// connectivity test's page on the web port, and a listener on the secure port
// that takes connections. The ports are announced in the copy's .sim/internet,
// which the Linux build of the program reads when it starts; a Mac build never
// looks for it.
//
// Usage: node sim/internet.mjs SIM_ROOT    serves until it is stopped
//        import { serveInternet } from './internet.mjs'

import dgram from 'node:dgram';
import { renameSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const LOOPBACK = '127.0.0.1';
const CONNECT_TEST = 'Microsoft Connect Test';

/**
 * The reply to one DNS query, or null for a datagram that is no query. A
 * question for an A record of an existing name is answered with this
 * machine's loopback address, where the simulated internet's servers are.
 */
export function dnsReply(query) {
  if (query.length < 12 || query.length > 512) return null;
  const flags = query.readUInt16BE(2);
  if (flags & 0x8000 || query.readUInt16BE(4) !== 1) return null;
  const labels = [];
  let at = 12;
  for (;;) {
    if (at >= query.length) return null;
    const len = query[at];
    if (len === 0) break;
    if (len > 63 || at + 1 + len > query.length) return null;
    labels.push(query.subarray(at + 1, at + 1 + len).toString('latin1').toLowerCase());
    at += 1 + len;
  }
  at += 1;
  if (at + 4 > query.length) return null;
  const type = query.readUInt16BE(at);
  const klass = query.readUInt16BE(at + 2);
  const question = query.subarray(12, at + 4);

  const missing = labels.length === 0 || labels[labels.length - 1] === 'invalid';
  const answer = !missing && type === 1 && klass === 1;
  const header = Buffer.alloc(12);
  header.writeUInt16BE(query.readUInt16BE(0), 0);
  // A response, the query's opcode and recursion wish, recursion available.
  header.writeUInt16BE(0x8000 | (flags & 0x7900) | 0x0080 | (missing ? 3 : 0), 2);
  header.writeUInt16BE(1, 4);
  header.writeUInt16BE(answer ? 1 : 0, 6);
  if (!answer) return Buffer.concat([header, question]);
  const record = Buffer.from([0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1]);
  return Buffer.concat([header, question, record]);
}

function listen(server, ...args) {
  return new Promise((res, rej) => {
    server.once('error', rej);
    server.listen(0, LOOPBACK, ...args, () => {
      server.off('error', rej);
      res(server.address().port);
    });
  });
}

/**
 * Serves the internet of the simulated Mac at `simRoot` and announces it
 * there. `close()` takes the announcement back and stops the servers.
 */
export async function serveInternet(simRoot) {
  const dns = dgram.createSocket('udp4');
  dns.on('message', (msg, from) => {
    const reply = dnsReply(msg);
    if (reply) dns.send(reply, from.port, from.address);
  });
  dns.on('error', () => {});
  const dnsPort = await new Promise((res, rej) => {
    dns.once('error', rej);
    dns.bind(0, LOOPBACK, () => res(dns.address().port));
  });

  // The connectivity test's page, as www.msftconnecttest.com serves it.
  const web = http.createServer((req, res) => {
    if (req.method === 'GET' && req.url === '/connecttest.txt') {
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': CONNECT_TEST.length });
      res.end(CONNECT_TEST);
    } else {
      res.writeHead(404, { 'Content-Length': 0 });
      res.end();
    }
  });
  const webPort = await listen(web);

  // The secure port only has to take the connection.
  const secure = net.createServer((socket) => {
    socket.on('error', () => {});
    socket.end();
  });
  const securePort = await listen(secure);

  const file = join(resolve(simRoot), '.sim/internet');
  const text = `# The simulated internet, served by sim/internet.mjs (process ${process.pid}).\n` +
    `dns ${dnsPort}\nport 80 ${webPort}\nport 443 ${securePort}\n`;
  writeFileSync(`${file}.new`, text);
  renameSync(`${file}.new`, file);

  let closed = false;
  return {
    ports: { dns: dnsPort, web: webPort, secure: securePort },
    close() {
      if (closed) return;
      closed = true;
      rmSync(file, { force: true });
      dns.close();
      web.closeAllConnections?.();
      web.close();
      secure.close();
    },
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = process.argv[2];
  if (!root) {
    console.error('usage: node internet.mjs SIM_ROOT');
    process.exit(2);
  }
  const internet = await serveInternet(root);
  const stop = () => {
    internet.close();
    process.exit(0);
  };
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, stop);
  console.log(`internet: serving the simulated Mac at ${resolve(root)} (dns ${internet.ports.dns}, ` +
    `web ${internet.ports.web}, secure ${internet.ports.secure})`);
}
