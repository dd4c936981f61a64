// The market's browse view: the content kinds, the search form, the note on what the results fit,
// and the results with their paging.

import { SelectInput, TextInput } from '../../components/fields';
import { Warning } from '../../components/notes';
import { Tabs } from '../../components/Tabs';
import { Button } from '../../components/ui';
import type { MarketInstalledItem, MarketItem, ServerInstance } from '../../lib/types';
import { EmptyState, ResultRow, SearchFailure } from './MarketParts';
import {
  browseBody, kindLabel, MARKET_KINDS, MARKET_SORTS, PAGE_SIZE, pageIndicator, previousOffset, resultsNote, rowAction,
  installedUpToDate, rowCanAct, type MarketKind, type MarketTarget,
} from './marketRules';
import type { MarketChoices } from './useMarketChoices';
import type { MarketSearch } from './useMarketSearch';

export interface BrowseProps {
  server: ServerInstance | undefined;
  target: MarketTarget | null;
  choices: MarketChoices;
  search: MarketSearch;
  // The installed items by project id.
  installedIds: ReadonlyMap<string, MarketInstalledItem>;
  locked: boolean;
  versionMatch: boolean;
  busy: boolean;
  onChooseKind(kind: MarketKind): void;
  onAct(item: MarketItem): void;
}

export function BrowseView(props: BrowseProps) {
  const { server, target, choices, search } = props;
  const { kind, gameVersion } = choices;
  const supported = Boolean(target?.supported);
  const note = server && target && target.supported ? resultsNote(server, target, kind, gameVersion) : null;
  return (
    <>
      <Tabs label="콘텐츠 종류" look="pills" tabs={MARKET_KINDS} selected={kind} onSelect={props.onChooseKind} />
      <form
        className="flex flex-wrap items-center gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          search.searchAt(0);
        }}
      >
        <TextInput
          aria-label="마켓 검색어"
          className="min-w-48 flex-1"
          placeholder={`${kindLabel(kind)} 검색...`}
          value={search.query}
          onChange={(event) => search.setQuery(event.target.value)}
        />
        <SelectInput aria-label="정렬" className="max-w-48" value={search.sort} onChange={(event) => search.setSort(event.target.value)}>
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
        <Warning className="flex flex-wrap items-center gap-3" testId="market-note">
          <p className="flex-1">{note.text}</p>
          {note.matchVersion && server && (
            <Button onClick={() => choices.choose({ version: server.minecraftVersion })}>서버 버전으로 맞추기</Button>
          )}
        </Warning>
      )}
      <Results {...props} supported={supported} />
    </>
  );
}

function Results({ server, target, supported, choices, search, installedIds, locked, versionMatch, busy, onAct }: BrowseProps & { supported: boolean }) {
  const { shown, searching, failure } = search;
  const { kind } = choices;
  const searchFailed = failure && !searching && (
    <SearchFailure text={failure.text} onRetry={() => search.searchAt(failure.offset)} />
  );
  const body = browseBody({
    server: Boolean(server && target), supported, searching, searchFailure: failure?.text ?? null,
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
          const installedItem = installedIds.get(item.projectId);
          const isInstalled = installedItem !== undefined;
          const upToDate = isInstalled && installedUpToDate(item.updatedAt, installedItem.installedAt);
          return (
            <ResultRow
              key={item.projectId}
              item={item}
              installed={isInstalled}
              action={rowAction(item, { ...context, installed: isInstalled, upToDate })}
              showCompatibility={canAct}
              onAct={() => onAct(item)}
            />
          );
        })}
      </ul>
      <div className="flex items-center justify-center gap-3">
        <Button disabled={searching || answer.offset <= 0} onClick={() => search.searchAt(previousOffset(answer.offset))}>
          이전
        </Button>
        <span className="text-sm" data-testid="page-indicator">{pageIndicator(answer.offset, answer.limit, answer.totalHits)}</span>
        <Button
          disabled={searching || answer.offset + answer.limit >= answer.totalHits}
          onClick={() => search.searchAt(answer.offset + PAGE_SIZE)}
        >
          다음
        </Button>
      </div>
    </div>
  );
}
