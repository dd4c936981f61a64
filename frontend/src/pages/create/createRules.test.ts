import { describe, expect, it } from 'vitest';
import { fallbackVersions } from '../../lib/cores';
import {
  adoptedPort, chooseJar, chosenFolderNote, createRequest, creationProgress, defaultCreateForm, jarLabel, refusal, versionChoice, withCore,
  type CreateForm,
} from './createRules';

const jarFile = (name: string, bytes = 3 * 1024 * 1024 + 200 * 1024) => new File([new Uint8Array(bytes)], name);
const chosen = (name = 'arclight.jar') => {
  const outcome = chooseJar(jarFile(name));
  if (!('jar' in outcome)) throw new Error('refused');
  return outcome.jar;
};
const form = (change: Partial<CreateForm> = {}): CreateForm => ({ ...defaultCreateForm(), minecraftVersion: '1.21.1', ...change });

describe('server creation form', () => {
  it('starts with its defaults', () => {
    expect(defaultCreateForm()).toEqual({
      name: '새 Minecraft 서버', folderPath: '', core: 'paper', minecraftVersion: '', port: 25565, ramMb: 4096,
      eulaAccepted: false, installRecommendedMods: true, jar: null,
    });
  });

  it('refuses first without the EULA, then an external core without its JAR', () => {
    const cases: [Partial<CreateForm>, string | null][] = [
      [{ core: 'arclight' }, 'Minecraft EULA 동의가 필요합니다.'],
      [{ core: 'paper' }, 'Minecraft EULA 동의가 필요합니다.'],
      [{ core: 'arclight', eulaAccepted: true }, '외부 코어는 사용자가 받은 JAR 파일 경로가 필요합니다.'],
      [{ core: 'custom', eulaAccepted: true }, '외부 코어는 사용자가 받은 JAR 파일 경로가 필요합니다.'],
      [{ core: 'custom', eulaAccepted: true, jar: chosen() }, null],
      [{ core: 'forge', eulaAccepted: true }, null],
      [{ core: 'paper', eulaAccepted: true }, null],
    ];
    for (const [change, expected] of cases) expect(refusal(form(change)), JSON.stringify(change)).toBe(expected);
  });

  it.each([
    [{ serverId: 'x', label: '코어 다운로드', progress: 42 }, { label: '코어 다운로드', percent: 42 }],
    [{ label: '코어 다운로드', progress: 140 }, { label: '코어 다운로드', percent: 100 }],
    [{ label: 3, progress: 'half' }, { label: '', percent: 0 }],
    [{ label: 'x', progress: 33.6 }, { label: 'x', percent: 34 }],
    [{ label: 'paper', progress: 99 }, { label: 'Paper', percent: 99 }],
    [{ label: 'spongevanilla', progress: 5 }, { label: 'SpongeVanilla', percent: 5 }],
  ])('shows a download-progress event as its label and a bar: %j', (event, shown) => {
    expect(creationProgress(event)).toEqual(shown);
  });

  it('checks the number fields itself, before the EULA, and takes any whole RAM amount in range', () => {
    const cases: [Partial<CreateForm>, string | null][] = [
      [{ port: 70000 }, '서버 포트: 1024부터 65535 사이의 정수로 입력해 주세요.'],
      [{ port: 80 }, '서버 포트: 1024부터 65535 사이의 정수로 입력해 주세요.'],
      [{ port: NaN }, '서버 포트: 1024부터 65535 사이의 정수로 입력해 주세요.'],
      [{ ramMb: 512 }, 'RAM 설정: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.'],
      [{ ramMb: 2048.5 }, 'RAM 설정: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.'],
      [{ ramMb: 1500, eulaAccepted: true }, null],
      [{ ramMb: 32768, port: 65535, eulaAccepted: true }, null],
    ];
    for (const [change, expected] of cases) expect(refusal(form(change)), JSON.stringify(change)).toBe(expected);
  });

  it('builds the request: no blank folder, the upload\'s path only with a file, recommended mods only for Fabric', () => {
    expect(createRequest(form({ eulaAccepted: true, folderPath: '   ' }))).toEqual({
      name: '새 Minecraft 서버', minecraftVersion: '1.21.1', core: 'paper', ramMb: 4096, port: 25565,
      eulaAccepted: true, installRecommendedMods: false,
    });
    expect(createRequest(form({ folderPath: '/srv/mc' })).folderPath).toBe('/srv/mc');
    expect(createRequest(form({ core: 'fabric' })).installRecommendedMods).toBe(true);
    expect(createRequest(form({ core: 'fabric', installRecommendedMods: false })).installRecommendedMods).toBe(false);

    // The file's bytes went ahead as an upload; the request names the back end's copy.
    const withJar = createRequest(form({ core: 'custom', jar: chosen('mine.jar') }), '/data/uploads/a1.jar');
    expect(withJar).toMatchObject({ externalJarPath: '/data/uploads/a1.jar' });
    expect(withJar).not.toHaveProperty('externalJarBytes');
    expect(withJar).not.toHaveProperty('externalJarFileName');
    const noFile = createRequest(form({ core: 'custom' }), '/data/uploads/a1.jar');
    expect(noFile).not.toHaveProperty('externalJarPath');
  });

  it('offers the versions of the answer, an empty list, or the fallback list on failure', () => {
    const list = { versions: ['1.21.4', '1.21.3'], latest: '1.21.3', source: 'PaperMC', message: '릴리스만 표시' };
    expect(versionChoice('paper', { list })).toEqual({ versions: ['1.21.4', '1.21.3'], selected: '1.21.3', status: 'PaperMC: 릴리스만 표시' });
    expect(versionChoice('paper', { list: { ...list, latest: null } }).selected).toBe('1.21.4');
    expect(versionChoice('paper', { list: { ...list, latest: '9.9' } }).selected).toBe('1.21.4');
    expect(versionChoice('paper', { list: { ...list, versions: [] } })).toEqual({
      versions: [], selected: '', status: 'PaperMC: 지원 버전을 찾지 못했습니다.',
    });

    const failed = versionChoice('purpur', { error: '' });
    expect(failed.versions.slice(0, 4)).toEqual(['26.1.2', '26.1.1', '26.1', '1.21.11']);
    expect(failed.versions.at(-1)).toBe('1.18');
    expect(failed.versions).toEqual(fallbackVersions('purpur'));
    expect(failed.selected).toBe('26.1.2');
    expect(failed.status).toBe('버전 목록을 불러오지 못해 기본 목록을 표시합니다.');
    expect(versionChoice('purpur', { error: 'Purpur 요청 실패' }).status).toBe('Purpur 요청 실패 기본 목록을 표시합니다.');
    // The client's English detail with the request's address is left out.
    expect(versionChoice('velocity', {
      error: 'Velocity 버전 목록 요청에 실패했습니다. 인터넷 연결과 공식 API 상태를 확인하세요. ' +
        '(HTTP status server error (502 Bad Gateway) for url (https://fill.papermc.io/v3/projects/velocity))',
    }).status).toBe('Velocity 버전 목록 요청에 실패했습니다. 인터넷 연결과 공식 API 상태를 확인하세요. 기본 목록을 표시합니다.');
    expect(versionChoice('fabric', {
      error: 'Fabric 버전 목록 요청에 실패했습니다. 인터넷 연결과 공식 API 상태를 확인하세요. (error sending request for url (http://127.0.0.1:9/v2/versions/game))',
    }).status).not.toMatch(/url|127\.0\.0\.1|error/);
  });

  it('takes only JAR files and drops the choice for a core without one', () => {
    expect(chooseJar(jarFile('server.zip'))).toEqual({ refused: 'JAR 파일만 선택할 수 있습니다.' });
    const outcome = chooseJar(jarFile('Server.JAR'));
    expect(outcome).toMatchObject({ message: 'Server.JAR 파일을 선택했습니다.' });
    expect(jarLabel(chosen('x.jar'))).toBe('x.jar · 3.2 MB');
    expect(jarLabel({ ...chosen('small.jar'), size: 36 * 1024 })).toBe('small.jar · 36 KB');

    const custom = form({ core: 'custom', jar: chosen() });
    expect(withCore(custom, 'mohist').jar).not.toBeNull();
    expect(withCore(custom, 'paper').jar).toBeNull();
  });
});

describe('the folder typed', () => {
  it('tells an existing server\'s folder, with its own port kept, from a folder of other files', () => {
    expect(chosenFolderNote({ kind: 'server', port: 25601 })).toBe(
      '기존 서버 폴더입니다. server.properties와 월드를 그대로 두고 그 안의 포트(25601)를 사용합니다.',
    );
    // A proxy's folder: its own settings file, and no world.
    expect(chosenFolderNote({ kind: 'server', port: 25577 }, 'velocity')).toBe(
      '기존 서버 폴더입니다. velocity.toml을 그대로 두고 그 안의 포트(25577)를 사용합니다.',
    );
    expect(chosenFolderNote({ kind: 'server', port: null }, 'velocity')).toBe(
      '기존 서버 폴더입니다. velocity.toml의 다른 설정은 그대로 두고 포트만 velocity.toml에 저장합니다.',
    );
    expect(adoptedPort({ kind: 'server', port: 25601 })).toBe(25601);
    expect(adoptedPort({ kind: 'server', port: null })).toBeNull();
    expect(chosenFolderNote({ kind: 'other' })).toBe('이 폴더에는 다른 파일이 있어 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다.');
    expect(chosenFolderNote({ kind: 'empty' })).toBeNull();
    expect(adoptedPort(null)).toBeNull();
  });

  it('names up to five of the items in the way and the count of the rest, none of them used', () => {
    expect(chosenFolderNote({
      kind: 'other', inTheWay: ['IMG_0001.jpg', 'IMG_0002.jpg', 'IMG_0003.jpg', 'IMG_0004.jpg', 'IMG_0005.jpg'], moreInTheWay: 2,
    })).toBe('이 폴더에는 다른 파일이 있어 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다. '
      + '이 폴더에 있는 IMG_0001.jpg, IMG_0002.jpg, IMG_0003.jpg, IMG_0004.jpg, IMG_0005.jpg 외 2개은(는) 하나도 사용하지 않습니다.');
    // The home and the desktop never hold a server directly, whatever stray server file lies there.
    expect(chosenFolderNote({ kind: 'other', userFolder: true, inTheWay: ['server.properties', '사진.png'], moreInTheWay: 0 }))
      .toBe('홈 폴더나 사용자 폴더에는 서버를 바로 넣지 않고 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다. '
        + '이 폴더에 있는 server.properties, 사진.png은(는) 하나도 사용하지 않습니다.');
    expect(chosenFolderNote({ kind: 'other', userFolder: true, inTheWay: [] }))
      .toBe('홈 폴더나 사용자 폴더에는 서버를 바로 넣지 않고 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다.');
  });
});
