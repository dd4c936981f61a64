// Modrinth played by one local HTTPS service: the API under /v2 and the CDN's files under /data, in
// Modrinth's own JSON shapes. `env` points the driver at it; every request is in `service.log`.
//
//   const modrinth = await startModrinth();
//   modrinth.search([modrinthHit(modrinth, 'abc')], 45);
//   const jar = modrinth.file('/data/abc/versions/v1/abc.jar', smallJar('abc'));
//   modrinth.publish(modrinthProject('abc', 'ABC'), [modrinthVersion('v1', 'abc', [modrinthFile(jar, 'abc.jar')])]);

import { createHash } from 'node:crypto';
import { crc32 } from 'node:zlib';
import { startHttpsService, type HttpsService, type LoggedRequest } from './httpsService';

type Json = Record<string, unknown>;
type Hits = Json[] | ((query: URLSearchParams) => Json[]);

export interface ServedFile {
  url: string;
  sha512: string;
  size: number;
}

export interface Modrinth {
  service: HttpsService;
  env: Record<string, string>;
  // The answer of /v2/search: `hits` (or hits made from the request's query) and the total; a
  // query for which `delayMs` gives a time is answered that much later.
  search(hits: Hits, totalHits?: number, delayMs?: (query: URLSearchParams) => number): void;
  gameVersions(versions: string[]): void;
  file(path: string, bytes: Buffer): ServedFile;
  // Routes /v2/project/{id}, /v2/project/{id}/version and /v2/version/{v} for every version.
  publish(project: Json, versions: Json[]): void;
  requests(path: string): LoggedRequest[];
  close(): Promise<void>;
}

export async function startModrinth(): Promise<Modrinth> {
  const service = await startHttpsService();
  const json = (value: unknown) => ({ body: JSON.stringify(value) });
  return {
    service,
    env: {
      QUELLORIN_MODRINTH_API_URL: service.url,
      QUELLORIN_MODRINTH_CDN_URL: service.url,
      QUELLORIN_CA_FILE: service.caFile,
    },
    search: (hits, totalHits, delayMs) =>
      service.route('/v2/search', (query) => {
        const list = typeof hits === 'function' ? hits(query) : hits;
        return {
          ...json({
            hits: list,
            offset: Number(query.get('offset') ?? 0),
            limit: Number(query.get('limit') ?? 20),
            total_hits: totalHits ?? list.length,
          }),
          delayMs: delayMs?.(query),
        };
      }),
    gameVersions: (versions) =>
      service.route('/v2/tag/game_version', json(versions.map((version) => ({
        version, version_type: 'release', date: '2023-06-12T13:25:51.000000Z', major: true,
      })))),
    file: (path, bytes) => {
      service.route(path, { type: 'application/java-archive', body: bytes });
      return { url: service.url + path, sha512: createHash('sha512').update(bytes).digest('hex'), size: bytes.length };
    },
    publish: (project, versions) => {
      service.route(`/v2/project/${project.id}`, json(project));
      service.route(`/v2/project/${project.id}/version`, json(versions));
      for (const version of versions) service.route(`/v2/version/${version.id}`, json(version));
    },
    requests: (path) => service.log.filter((request) => request.path === path),
    close: () => service.close(),
  };
}

// A search hit as /v2/search writes it; its icon lies on the stand-in's CDN.
export function modrinthHit(modrinth: Modrinth, projectId: string, fields: Json = {}): Json {
  return {
    project_id: projectId,
    project_type: 'plugin',
    slug: `${projectId}-slug`,
    author: 'tester',
    title: `Project ${projectId}`,
    description: 'A project for tests',
    categories: ['economy', 'paper'],
    display_categories: ['economy'],
    versions: ['1.20.4'],
    downloads: 1234,
    follows: 56,
    icon_url: `${modrinth.service.url}/data/${projectId}/icon.png`,
    date_created: '2023-01-01T00:00:00.000000Z',
    date_modified: '2024-02-03T04:05:06.000000Z',
    latest_version: 'v1.0.0',
    license: 'MIT',
    client_side: 'optional',
    server_side: 'required',
    gallery: [],
    featured_gallery: null,
    color: 1234567,
    ...fields,
  };
}

export function modrinthProject(id: string, title: string, projectType = 'mod'): Json {
  return {
    id, slug: `${id}-slug`, title, project_type: projectType, client_side: 'optional', server_side: 'required',
    description: 'd', versions: [],
  };
}

export function modrinthVersion(
  id: string,
  projectId: string,
  files: Json[],
  dependencies: Json[] = [],
  gameVersion = '1.20.4',
  loaders = ['paper'],
): Json {
  return {
    id, project_id: projectId, name: `Version ${id}`, version_number: `1.0.${id}`, version_type: 'release',
    game_versions: [gameVersion], loaders, files, dependencies, date_published: '2024-01-01T00:00:00.000000Z',
  };
}

export function modrinthFile(file: ServedFile, filename: string): Json {
  return { url: file.url, filename, primary: true, size: file.size, hashes: { sha512: file.sha512, sha1: '0' } };
}

export function modrinthDependency(projectId: string, versionId: string): Json {
  return { project_id: projectId, version_id: versionId, file_name: null, dependency_type: 'required' };
}

// A small plugin JAR (plugin.yml and one class, stored) whose content differs by `name`.
export function smallJar(name: string): Buffer {
  const entries: [string, Buffer][] = [
    ['plugin.yml', Buffer.from(`name: ${name}\nmain: test.${name}\nversion: 1\n`)],
    [`test/${name}.class`, Buffer.concat([Buffer.from([0xca, 0xfe, 0xba, 0xbe]), Buffer.from(name)])],
  ];
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const [entryName, data] of entries) {
    const nameBytes = Buffer.from(entryName);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
