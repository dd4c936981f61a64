// A local HTTPS service on 127.0.0.1 for the page's end-to-end tests, with a certificate of a test
// CA that openssl makes at test time (point QUELLORIN_CA_FILE at `caFile`). Routes answer GET
// requests with fixed bodies, or with bodies made from the request's query; every request path is
// recorded, and each request with its query in `log`.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import { createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

export interface Route {
  status?: number;
  type?: string;
  body: string | Buffer;
  // The answer waits this long, as a slow service's would.
  delayMs?: number;
  // The body stops after `after` bytes until `until` settles: a download the test sees midway.
  hold?: BodyHold;
}

export interface BodyHold {
  after: number;
  until: Promise<unknown>;
}

export interface LoggedRequest {
  path: string;
  query: URLSearchParams;
}

export type RouteAnswer = Route | ((query: URLSearchParams) => Route);

export interface HttpsService {
  url: string;
  caFile: string;
  requests: string[];
  log: LoggedRequest[];
  route(routePath: string, route: RouteAnswer): void;
  close(): Promise<void>;
}

function makeCertificates(folder: string) {
  const openssl = (...args: string[]) => execFileSync('openssl', args, { cwd: folder, stdio: 'pipe' });
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Quellorin e2e CA',
    '-keyout', 'ca.key', '-out', 'ca.pem');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', 'server.key', '-out', 'server.csr');
  writeFileSync(path.join(folder, 'san.ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
  openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2',
    '-extfile', 'san.ext', '-out', 'server.pem');
}

// Port 0 takes any free port; a program with a built-in address needs its own.
export async function startHttpsService(port = 0): Promise<HttpsService> {
  const folder = mkdtempSync(path.join(tmpdir(), 'quellorin-e2e-https-'));
  makeCertificates(folder);
  const routes = new Map<string, RouteAnswer>();
  const requests: string[] = [];
  const log: LoggedRequest[] = [];
  const server: Server = createServer(
    { key: readFileSync(path.join(folder, 'server.key')), cert: readFileSync(path.join(folder, 'server.pem')) },
    (request, response) => {
      const address = new URL(request.url ?? '/', 'https://127.0.0.1');
      const routePath = (request.url ?? '/').split('?')[0];
      requests.push(routePath);
      log.push({ path: routePath, query: address.searchParams });
      const answer = routes.get(routePath);
      const route = typeof answer === 'function' ? answer(address.searchParams) : answer;
      if (!route) {
        response.writeHead(404, { 'content-type': 'text/plain' }).end('Not Found');
        return;
      }
      const body = typeof route.body === 'string' ? Buffer.from(route.body) : route.body;
      const { hold } = route;
      const reply = () => {
        response.writeHead(route.status ?? 200, { 'content-type': route.type ?? 'application/json', 'content-length': body.length });
        if (!hold) {
          response.end(body);
          return;
        }
        response.write(body.subarray(0, hold.after));
        void hold.until.finally(() => {
          if (!response.destroyed) response.end(body.subarray(hold.after));
        });
      };
      if (route.delayMs) setTimeout(reply, route.delayMs);
      else reply();
    },
  );
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
  const address = server.address();
  const bound = typeof address === 'object' && address ? address.port : port;
  return {
    url: `https://127.0.0.1:${bound}`,
    caFile: path.join(folder, 'ca.pem'),
    requests,
    log,
    route: (routePath, route) => void routes.set(routePath, route),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => {
          rmSync(folder, { recursive: true, force: true });
          resolve();
        });
      }),
  };
}

// A port on 127.0.0.1 that nothing listens on: a service out of reach.
export async function closedPort(): Promise<number> {
  const server = createTcpServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  await new Promise((resolve) => server.close(resolve));
  if (!address || typeof address === 'string') throw new Error('no port');
  return address.port;
}
