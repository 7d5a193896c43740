// A loopback HTTP server that answers every request with exactly what `ambrel-pages get`
// gives for its path, so the browser enforces the program's own policy header. A test may
// replace the answer for one path (for instance a document with an injected script).

import http from 'node:http';
import { getServed } from './served-pages.mjs';

export async function startPageServer() {
  const overrides = new Map();
  const requested = [];

  const server = http.createServer(async (request, response) => {
    const { pathname } = new URL(request.url, 'http://127.0.0.1');
    requested.push(pathname);
    try {
      const answer = overrides.get(pathname) ?? (await getServed(pathname));
      // Node frames the body itself; a length from the tool would be wrong for an override.
      const headers = answer.headers.filter(
        ([name]) => !/^(content-length|transfer-encoding|connection)$/i.test(name));
      response.writeHead(answer.status, headers.flat());
      response.end(answer.body);
    } catch (error) {
      response.writeHead(500, { 'Content-Type': 'text/plain' });
      response.end(String(error));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();

  return {
    origin: `http://127.0.0.1:${port}`,
    requested,
    override(pathname, answer) {
      overrides.set(pathname, answer);
    },
    clearOverrides() {
      overrides.clear();
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
