// The market: Modrinth content that fits the selected server, installed and removed through the back
// end, and new servers made from Fabric modpacks.

import { X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Badge, Button } from '../../components/ui';
import { ask } from '../../frame/questions';
import { useFrame } from '../../frame/FrameContext';
import { api } from '../../lib/api';
import { rejectionText } from '../../lib/errors';
import { useShellEvent } from '../../lib/events';
import type { MarketInstalledItem, MarketItem, MarketSearchResult, ServerInstance } from '../../lib/types';
import { LatestAnswer } from '../servers/latestAnswer';
import { SelectInput, TextInput } from '../servers/fields';
import { EmptyState, InstalledRow, ProgressBar, ResultRow, SearchFailure, Strip } from './MarketParts';
import { ModpackDialog } from './ModpackDialog';
import {
  browseBody, categoriesOf, categoryLabel, Debouncer, filterCategories, gameVersionNote, keptGameVersion, kindLabel,
  kindTargetsServer, lockedStatusText, MARKET_KINDS, MARKET_SORTS, marketGameVersions, marketTarget, modpackDefaults,
  PAGE_SIZE, pageIndicator, previousOffset, removeQuestion, resultsNote, rowAction, rowCanAct, searchDelay, searchKey,
  serverLocked, toggled, versionMatches, type MarketKind, type MarketProgress, type ModpackForm, type SearchParams,
} from './marketRules';

const failureText = (reason: unknown, fallback: string) => rejectionText(reason) || fallback;

type View = 'browse' | 'installed';

interface Choices {
  key: string;
  version: string;
  kind: MarketKind;
  categories: string[];
  categorySearch: string;
  view: View;
}

const FRESH: Omit<Choices, 'key'> = { version: '', kind: 'plugin', categories: [], categorySearch: '', view: 'browse' };

interface Shown {
  answer: MarketSearchResult;
  gameVersion: string;
}

function Side({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="app-panel rounded-xl border border-border p-4">
      <h2 className="text-sm font-semibold">{title}</h2>
      <div className="mt-2 space-y-2 text-sm">{children}</div>
    </section>
  );
}

export function MarketPage() {
  const frame = useFrame();
  const { servers } = frame;
  const [selectedId, setSelectedId] = useState('');
  const server: ServerInstance | undefined = servers.find((entry) => entry.id === selectedId) ?? servers[0];
  const target = server ? marketTarget(server.core) : null;

  const [versionsAnswer, setVersionsAnswer] = useState<string[] | null>(null);
  const gameVersions = useMemo(() => marketGameVersions(versionsAnswer, servers), [versionsAnswer, servers]);
  // A new server, another version of it or another target: start over on it. The choices below are
  // scoped to that key and start afresh in the very render that meets a new key, so no search
  // is ever asked with the last server's version, kind or categories.
  const serverKey = server ? `${server.id}|${server.minecraftVersion}|${target?.kind ?? ''}` : '';
  const [stored, setStored] = useState<Choices>(() => ({ ...FRESH, key: '' }));
  const fresh = (current: Choices): Choices =>
    current.key === serverKey
      ? current
      : { ...FRESH, key: serverKey, version: server?.minecraftVersion ?? '', kind: target?.kind ?? current.kind };
  const choices = fresh(stored);
  const choose = (change: Partial<Choices> | ((current: Choices) => Partial<Choices>)) =>
    setStored((current) => {
      const base = fresh(current);
      return { ...base, ...(typeof change === 'function' ? change(base) : change) };
    });
  const { kind, categories, categorySearch, view } = choices;
  const gameVersion = keptGameVersion(choices.version, gameVersions);
  const setView = (next: View) => choose({ view: next });
  const setChosenVersion = (version: string) => choose({ version });
  const toggleCategory = (value: string) => choose((current) => ({ categories: toggled(current.categories, value) }));

  const [query, setQuery] = useState('');
  const [sort, setSort] = useState('relevance');
  const [shown, setShown] = useState<Shown | null>(null);
  const [searching, setSearching] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // A failed search is shown in the results area with a retry, at the offset it asked for.
  const [searchFailure, setSearchFailure] = useState<{ text: string; offset: number } | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [progress, setProgress] = useState<MarketProgress | null>(null);
  const [busyItem, setBusyItem] = useState<string | null>(null);
  const [installed, setInstalled] = useState<MarketInstalledItem[]>([]);
  const [installedLoading, setInstalledLoading] = useState(false);
  const [modpack, setModpack] = useState<{ item: MarketItem; form: ModpackForm } | null>(null);
  const [creating, setCreating] = useState(false);
  const [modpackError, setModpackError] = useState<string | null>(null);

  const answers = useRef(new LatestAnswer());
  const debouncer = useRef(new Debouncer());
  const lastKey = useRef<string | null>(null);
  const selectedRef = useRef<string | undefined>(undefined);
  selectedRef.current = server?.id;
  // The server whose install or modpack creation runs; its progress events are followed.
  const progressServer = useRef<string | null>(null);
  // One install, removal or creation at a time, however quickly a button is pressed twice.
  const acting = useRef(false);

  useEffect(() => {
    let live = true;
    api.listMarketGameVersions().then(
      (list) => live && setVersionsAnswer(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => () => debouncer.current.cancel(), []);

  const loadInstalled = useCallback(async (of: ServerInstance) => {
    if (!marketTarget(of.core).supported) {
      setInstalled([]);
      return;
    }
    const ticket = answers.current.begin('installed');
    setInstalledLoading(true);
    try {
      const list = await api.listMarketInstalled(of.id);
      if (answers.current.isCurrent(ticket)) setInstalled(list);
    } catch (reason) {
      if (answers.current.isCurrent(ticket)) setFailure(failureText(reason, '설치된 마켓 항목을 불러오지 못했습니다.'));
    } finally {
      if (answers.current.isCurrent(ticket)) setInstalledLoading(false);
    }
  }, []);

  useEffect(() => {
    answers.current.reset();
    debouncer.current.cancel();
    lastKey.current = null;
    setShown(null);
    setSearching(false);
    progressServer.current = null;
    setProgress(null);
    setNotice(null);
    setFailure(null);
    setSearchFailure(null);
    setInstalled([]);
    setInstalledLoading(false);
    if (!server) return;
    void loadInstalled(server);
    // The key names everything this depends on.
  }, [serverKey]);

  const runSearch = useCallback(async (params: SearchParams, force: boolean) => {
    const key = searchKey(params);
    if (!force && key === lastKey.current) return;
    const ticket = answers.current.begin('search');
    setSearching(true);
    try {
      const answer = await api.searchMarketItems(
        params.serverId, params.gameVersion, params.query.trim(), params.kind, [...params.categories].sort(), params.sort,
        params.offset, PAGE_SIZE,
      );
      if (!answers.current.isCurrent(ticket)) return;
      lastKey.current = key;
      setShown({ answer, gameVersion: params.gameVersion });
      setSearchFailure(null);
    } catch (reason) {
      if (answers.current.isCurrent(ticket)) {
        setSearchFailure({ text: failureText(reason, '마켓 검색 중 오류가 발생했습니다.'), offset: params.offset });
      }
    } finally {
      if (answers.current.isCurrent(ticket)) setSearching(false);
    }
  }, []);

  const supported = Boolean(target?.supported);
  const paramsAt = (offset: number): SearchParams | null =>
    server && supported ? { serverId: server.id, gameVersion, kind, categories, query, sort, offset } : null;

  const categoriesKey = [...categories].sort().join(',');
  useEffect(() => {
    const params = paramsAt(0);
    if (view !== 'browse' || !params) return;
    debouncer.current.schedule(searchDelay(query), () => void runSearch(params, false));
    // Only these changes start a search.
  }, [view, server?.id, supported, gameVersion, kind, categoriesKey, query, sort]);

  const forceSearch = (offset: number) => {
    const params = paramsAt(offset);
    if (!params) return;
    debouncer.current.cancel();
    void runSearch(params, true);
  };

  useShellEvent('market-download-progress', (event) => {
    if (event && event.serverId === progressServer.current && event.serverId === selectedRef.current) setProgress(event);
  });

  const chooseKind = (next: MarketKind) => {
    choose({ kind: next, categories: [], categorySearch: '', view: 'browse' });
    setShown(null);
    setFailure(null);
    setSearchFailure(null);
    setNotice(null);
  };

  const busy = busyItem !== null || creating;
  const locked = server ? serverLocked(server) : true;
  const versionMatch = server ? versionMatches(server, gameVersion) : false;
  const installedIds = new Set(installed.map((item) => item.projectId));

  const install = async (item: MarketItem) => {
    if (!server || !target || busy || acting.current || locked || !item.compatible) return;
    if (!kindTargetsServer(target, kind) || !versionMatch) return;
    acting.current = true;
    const serverId = server.id;
    progressServer.current = serverId;
    setBusyItem(item.projectId);
    setFailure(null);
    setNotice(null);
    setProgress({ displayName: item.title, stage: '설치 준비 중', downloadedBytes: 0, totalBytes: null, percent: null });
    try {
      const reply = await api.installMarketItem(serverId, item.projectId);
      if (selectedRef.current === serverId) {
        setNotice(reply?.message || `${item.title} 설치가 완료되었습니다.`);
        void loadInstalled(server);
      }
    } catch (reason) {
      // A failed install leaves no progress; a finished one still takes its run's last events,
      // which may come after the reply.
      progressServer.current = null;
      if (selectedRef.current === serverId) {
        setFailure(failureText(reason, `${item.title} 설치 중 오류가 발생했습니다.`));
        setProgress(null);
      }
    } finally {
      acting.current = false;
      setBusyItem(null);
    }
  };

  const openModpack = (item: MarketItem) => {
    if (busy || !item.compatible) return;
    setModpackError(null);
    setModpack({ item, form: modpackDefaults(item, server, servers) });
  };

  const createModpack = async (form: ModpackForm) => {
    if (!server || !modpack || creating || acting.current) return;
    acting.current = true;
    const { item } = modpack;
    const serverId = server.id;
    progressServer.current = serverId;
    setCreating(true);
    setModpackError(null);
    setProgress({ displayName: item.title, stage: '모드팩 서버 준비 중', downloadedBytes: 0, totalBytes: null, percent: 0 });
    try {
      const reply = await api.createModpackServer({
        sourceServerId: serverId,
        projectId: item.projectId,
        minecraftVersion: gameVersion,
        name: form.name.trim(),
        ramMb: form.ramMb,
        port: form.port,
        eulaAccepted: form.eulaAccepted,
      });
      setNotice(reply?.message ?? null);
      setModpack(null);
      setProgress(null);
      void frame.reloadServers();
    } catch (reason) {
      setModpackError(failureText(reason, `${item.title} 모드팩 서버를 만들지 못했습니다.`));
      setProgress(null);
    } finally {
      progressServer.current = null;
      acting.current = false;
      setCreating(false);
    }
  };

  const remove = async (item: MarketInstalledItem) => {
    if (!server || !supported || locked || busy || acting.current) return;
    if (!(await ask({ text: removeQuestion(item), confirmLabel: '제거', destructive: true }))) return;
    acting.current = true;
    const serverId = server.id;
    setBusyItem(item.projectId);
    setFailure(null);
    setNotice(null);
    try {
      await api.removeMarketItem(serverId, item.projectId);
      if (selectedRef.current === serverId) {
        setNotice(`${item.title}을(를) 제거했습니다.`);
        void loadInstalled(server);
      }
    } catch (reason) {
      if (selectedRef.current === serverId) setFailure(failureText(reason, `${item.title} 제거 중 오류가 발생했습니다.`));
    } finally {
      acting.current = false;
      setBusyItem(null);
    }
  };

  const categoryList = filterCategories(categoriesOf(kind), categorySearch);
  const versionOptions = gameVersions.includes(gameVersion) || !gameVersion ? gameVersions : [gameVersion, ...gameVersions];
  const note = server && target && target.supported ? resultsNote(server, target, kind, gameVersion) : null;

  const searchFailed = searchFailure && !searching && (
    <SearchFailure text={searchFailure.text} onRetry={() => forceSearch(searchFailure.offset)} />
  );

  const browse = () => {
    const body = browseBody({
      server: Boolean(server && target), supported, searching, searchFailure: searchFailure?.text ?? null,
      shownItems: shown ? shown.answer.items.length : null,
    });
    if (body === 'no-server') return <EmptyState title="먼저 서버를 선택하세요" line="검색 결과와 설치 호환성을 선택한 서버 기준으로 확인합니다." />;
    if (body === 'unsupported') return <EmptyState title="이 코어는 아직 마켓 자동 검색을 지원하지 않습니다" line={target?.reason} />;
    if (body === 'loading') return <EmptyState title="Modrinth를 불러오는 중입니다" line="호환되는 자료를 확인하고 있습니다." />;
    if (body === 'failed' || !shown || !target) return searchFailed;
    const { answer } = shown;
    if (body === 'empty') {
      return (
        <>
          {searchFailed}
          <EmptyState title="검색 결과가 없습니다" line={answer.message || '검색어나 카테고리를 바꿔보세요.'} />
        </>
      );
    }
    const context = { kind, target, locked, versionMatch, busy };
    const canAct = rowCanAct(context);
    return (
      <div className="space-y-3" aria-busy={searching}>
        {searchFailed}
        <div className="flex flex-wrap items-center justify-between gap-2 text-sm text-text-muted">
          <span data-testid="result-count">{`${answer.totalHits}개 결과 · ${answer.limit}개까지 표시`}</span>
          <span>{`${shown.gameVersion} · ${answer.source}`}</span>
        </div>
        <ul className="space-y-2" aria-label="검색 결과">
          {answer.items.map((item) => {
            const isInstalled = installedIds.has(item.projectId);
            const action = rowAction(item, { ...context, installed: isInstalled });
            return (
              <ResultRow
                key={item.projectId}
                item={item}
                installed={isInstalled}
                action={action}
                showCompatibility={canAct}
                onAct={() => (kind === 'modpack' ? openModpack(item) : void install(item))}
              />
            );
          })}
        </ul>
        <div className="flex items-center justify-center gap-3">
          <Button disabled={searching || answer.offset <= 0} onClick={() => forceSearch(previousOffset(answer.offset))}>
            이전
          </Button>
          <span className="text-sm" data-testid="page-indicator">{pageIndicator(answer.offset, answer.limit, answer.totalHits)}</span>
          <Button
            disabled={searching || answer.offset + answer.limit >= answer.totalHits}
            onClick={() => forceSearch(answer.offset + PAGE_SIZE)}
          >
            다음
          </Button>
        </div>
      </div>
    );
  };

  const installedView = () => {
    let body: ReactNode;
    if (!server || !target) body = <EmptyState title="서버를 선택하세요" line="선택한 서버에 설치한 마켓 항목을 보여줍니다." />;
    else if (!target.supported) body = <EmptyState title="지원하지 않는 서버 코어입니다" line="이 서버의 마켓 설치 목록을 불러올 수 없습니다." />;
    else if (installedLoading && installed.length === 0) body = <EmptyState title="설치 목록을 불러오는 중입니다" line="마켓 잠금 파일과 설치 폴더를 확인합니다." />;
    else if (installed.length === 0) body = <EmptyState title="마켓으로 설치한 항목이 없습니다" line="탐색 결과에서 설치하면 이 목록에 표시됩니다." />;
    else {
      body = (
        <ul className="space-y-2" aria-label="설치된 자료">
          {installed.map((item) => (
            <InstalledRow key={item.projectId} item={item} disabled={locked || busy} onRemove={() => void remove(item)} />
          ))}
        </ul>
      );
    }
    return (
      <div className="space-y-3">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <h2 className="text-base font-semibold">설치된 자료</h2>
            <p className="text-sm text-text-muted">Quellorin 마켓으로 설치한 항목만 표시합니다.</p>
          </div>
          <Button disabled={!server || !supported || installedLoading} onClick={() => server && void loadInstalled(server)}>
            새로고침
          </Button>
        </div>
        {server && supported && locked && (
          <p className="rounded-lg border border-warning/40 bg-warning/10 px-3 py-2 text-sm" data-testid="market-note">
            {`${lockedStatusText(server.status)} 서버를 완전히 종료한 뒤 제거할 수 있습니다.`}
          </p>
        )}
        {body}
      </div>
    );
  };

  const tabClass = (active: boolean) =>
    `rounded-t-lg px-3 py-2 text-sm font-medium ${active ? 'border-b-2 border-primary text-text' : 'text-text-muted hover:text-text'}`;

  return (
    <section className="flex flex-col gap-4 px-6 py-6">
      <header>
        <h1 className="text-2xl font-semibold">마켓</h1>
        <p className="text-sm text-text-muted">Modrinth에서 서버 버전과 코어에 맞는 자료를 탐색하고 안전하게 설치합니다.</p>
      </header>
      {notice && <Strip text={notice} tone="green" onClose={() => setNotice(null)} />}
      {failure && <Strip text={failure} tone="red" onClose={() => setFailure(null)} />}

      {/* The filters beside the results from the window's minimum width on. */}
      <div className="grid gap-4 lg:grid-cols-[16rem_minmax(0,1fr)] xl:grid-cols-[20rem_minmax(0,1fr)]">
        <div className="flex min-w-0 flex-col gap-3">
          <Side title="대상 서버">
            {servers.length === 0 ? (
              <p className="text-text-muted">서버가 없습니다</p>
            ) : (
              <SelectInput aria-label="대상 서버" value={server?.id ?? ''} onChange={(event) => setSelectedId(event.target.value)}>
                {servers.map((entry) => (
                  <option key={entry.id} value={entry.id}>{`${entry.name} · ${entry.coreDisplayName}`}</option>
                ))}
              </SelectInput>
            )}
            {server && target && (
              <div className="space-y-1" data-testid="market-target">
                <div className="flex flex-wrap items-center gap-2">
                  <span>{server.coreDisplayName}</span>
                  <Badge tone={target.supported ? 'green' : 'amber'}>{target.label}</Badge>
                </div>
                <p className="break-all text-xs text-text-muted">{server.path}</p>
                {!target.supported && <p className="text-xs text-warning" data-testid="market-reason">{target.reason}</p>}
              </div>
            )}
          </Side>

          <Side title="카테고리">
            <TextInput
              aria-label="카테고리 검색"
              placeholder="카테고리 검색"
              value={categorySearch}
              onChange={(event) => choose({ categorySearch: event.target.value })}
            />
            {categories.length > 0 && (
              <div className="flex flex-wrap items-center gap-1">
                {categories.map((value) => (
                  <button
                    key={value}
                    type="button"
                    className="inline-flex items-center gap-1 rounded-full bg-primary/15 px-2 py-0.5 text-xs text-primary"
                    aria-label={`${categoryLabel(value)} 해제`}
                    onClick={() => toggleCategory(value)}
                  >
                    {categoryLabel(value)}
                    <X className="size-3" aria-hidden />
                  </button>
                ))}
                <Button variant="ghost" className="text-xs" onClick={() => choose({ categories: [] })}>
                  {`선택 초기화 (${categories.length})`}
                </Button>
              </div>
            )}
            {categoryList.length === 0 ? (
              <p className="text-text-muted">일치하는 카테고리가 없습니다.</p>
            ) : (
              <div className="flex max-h-56 flex-wrap gap-1 overflow-y-auto">
                {categoryList.map((category) => (
                  <label key={category.value} className="inline-flex cursor-pointer items-center gap-1 rounded-md px-1.5 py-0.5 hover:bg-white/5">
                    <input
                      type="checkbox"
                      className="size-3.5 accent-primary"
                      checked={categories.includes(category.value)}
                      onChange={() => toggleCategory(category.value)}
                    />
                    <span>{category.label}</span>
                  </label>
                ))}
              </div>
            )}
          </Side>

          <Side title="게임 버전">
            <SelectInput aria-label="게임 버전" value={gameVersion} onChange={(event) => setChosenVersion(event.target.value)}>
              {versionOptions.map((version) => (
                <option key={version} value={version}>{version}</option>
              ))}
            </SelectInput>
            {server && <p className="text-xs text-text-muted" data-testid="version-note">{gameVersionNote(server, kind, gameVersion)}</p>}
          </Side>

          <Side title="로더">
            {kind === 'modpack' ? (
              <p className="text-xs text-text-muted">모드팩은 로더 제한 없이 검색한 뒤 서버 생성 전에 Fabric 지원 여부를 확인합니다.</p>
            ) : target && target.supported && kind === target.kind ? (
              <div className="flex flex-wrap gap-1">
                {target.loaders.map((loader) => (
                  <Badge key={loader}>{categoryLabel(loader)}</Badge>
                ))}
              </div>
            ) : (
              <p className="text-xs text-text-muted">이 콘텐츠 종류는 탐색 전용이며 로더 제한 없이 표시합니다.</p>
            )}
          </Side>
          <p className="text-xs text-text-muted">
            검색어, Minecraft 버전, 로더와 필터가 Modrinth에 전달되며 결과 아이콘은 공식 CDN에서 불러옵니다. 서버 파일·월드·로그는 업로드하지 않습니다.
          </p>
        </div>

        <div className="flex min-w-0 flex-col gap-3">
          <nav className="flex gap-1 border-b border-border" role="tablist" aria-label="마켓 보기">
            <button type="button" role="tab" aria-selected={view === 'browse'} className={tabClass(view === 'browse')} onClick={() => setView('browse')}>
              탐색
            </button>
            <button type="button" role="tab" aria-selected={view === 'installed'} className={tabClass(view === 'installed')} onClick={() => setView('installed')}>
              설치됨 <span className="ml-1 rounded-full bg-white/10 px-1.5 text-xs">{installed.length}</span>
            </button>
          </nav>

          {progress && !modpack && <ProgressBar progress={progress} />}

          {view === 'browse' ? (
            <>
              <div className="flex flex-wrap gap-1" role="tablist" aria-label="콘텐츠 종류">
                {MARKET_KINDS.map((entry) => (
                  <button
                    key={entry.id}
                    type="button"
                    role="tab"
                    aria-selected={kind === entry.id}
                    className={`rounded-lg px-3 py-1.5 text-sm ${kind === entry.id ? 'bg-primary text-app-bg' : 'bg-white/5 text-text-muted hover:text-text'}`}
                    onClick={() => chooseKind(entry.id)}
                  >
                    {entry.label}
                  </button>
                ))}
              </div>
              <form
                className="flex flex-wrap items-center gap-2"
                onSubmit={(event) => {
                  event.preventDefault();
                  forceSearch(0);
                }}
              >
                <TextInput
                  aria-label="마켓 검색어"
                  className="min-w-48 flex-1"
                  placeholder={`${kindLabel(kind)} 검색...`}
                  value={query}
                  onChange={(event) => setQuery(event.target.value)}
                />
                <SelectInput aria-label="정렬" className="max-w-48" value={sort} onChange={(event) => setSort(event.target.value)}>
                  {MARKET_SORTS.map((entry) => (
                    <option key={entry.id} value={entry.id}>{`${entry.label}순`}</option>
                  ))}
                </SelectInput>
                <Button type="submit" variant="primary" disabled={!server || !supported}>
                  검색
                </Button>
                <span className="text-xs text-text-muted">{`한 페이지 ${PAGE_SIZE}개`}</span>
              </form>
              {note && (
                <div className="flex flex-wrap items-center gap-3 rounded-lg border border-warning/40 bg-warning/10 px-3 py-2 text-sm" data-testid="market-note">
                  <p className="flex-1">{note.text}</p>
                  {note.matchVersion && server && (
                    <Button onClick={() => setChosenVersion(server.minecraftVersion)}>서버 버전으로 맞추기</Button>
                  )}
                </div>
              )}
              {browse()}
            </>
          ) : (
            installedView()
          )}
        </div>
      </div>

      {modpack && (
        <ModpackDialog
          item={modpack.item}
          initial={modpack.form}
          minecraftVersion={gameVersion}
          creating={creating}
          progress={progress}
          error={modpackError}
          onCreate={(form) => void createModpack(form)}
          onClose={() => !creating && setModpack(null)}
        />
      )}
    </section>
  );
}

