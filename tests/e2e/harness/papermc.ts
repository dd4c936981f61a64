// PaperMC in its real shapes on the local HTTPS service: the version query and the builds of one
// version, each build's JAR with its SHA-256. Point QUELLORIN_PAPERMC_URL at the service's url.

import { createHash } from 'node:crypto';
import type { BodyHold, HttpsService } from './httpsService';

// The answer to the version query (a POST to /graphql): every version with one STABLE build.
export function routePaperVersions(service: HttpsService, versions: string[]) {
  const edges = versions.map((key) => ({ node: { key, builds: { edges: [{ node: { channel: 'STABLE' } }] } } }));
  service.route('/graphql', { body: JSON.stringify({ data: { project: { versions: { edges } } } }) });
}

// The builds of `version` of `project`, newest last as the service lists them, each with `jar`
// (held midway by `hold`, when given).
export function routePaperBuilds(
  service: HttpsService, project: string, version: string, ids: number[], jar: Buffer, hold?: BodyHold,
) {
  const sha256 = createHash('sha256').update(jar).digest('hex');
  const builds = ids.map((id) => {
    const file = `/files/${project}-${version}-${id}.jar`;
    service.route(file, { type: 'application/java-archive', body: jar, hold });
    return {
      id,
      channel: 'STABLE',
      downloads: { 'server:default': { name: `${project}-${version}-${id}.jar`, url: service.url + file, checksums: { sha256 } } },
    };
  });
  service.route(`/v3/projects/${project}/versions/${version}/builds`, { body: JSON.stringify(builds) });
}
