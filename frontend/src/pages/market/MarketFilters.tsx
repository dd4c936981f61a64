// The market's filters beside its results: the target server, the categories, the game version,
// the loaders, and what the search sends out.

import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { SelectInput, TextInput } from '../../components/fields';
import { Badge, Button } from '../../components/ui';
import type { ServerInstance } from '../../lib/types';
import { categoriesOf, categoryLabel, filterCategories, gameVersionNote, type MarketTarget } from './marketRules';
import type { MarketChoices } from './useMarketChoices';

function Side({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="app-panel rounded-xl border border-border p-4">
      <h2 className="text-sm font-semibold">{title}</h2>
      <div className="mt-2 space-y-2 text-sm">{children}</div>
    </section>
  );
}

export function MarketFilters({ servers, server, target, choices, onSelectServer }: {
  servers: ServerInstance[];
  server: ServerInstance | undefined;
  target: MarketTarget | null;
  choices: MarketChoices;
  onSelectServer(serverId: string): void;
}) {
  const { kind, categories, categorySearch, gameVersion, gameVersions, choose, toggleCategory } = choices;
  const categoryList = filterCategories(categoriesOf(kind), categorySearch);
  const versionOptions = gameVersions.includes(gameVersion) || !gameVersion ? gameVersions : [gameVersion, ...gameVersions];
  return (
    <div className="flex min-w-0 flex-col gap-3">
      <Side title="대상 서버">
        {servers.length === 0 ? (
          <p className="text-text-muted">서버가 없습니다</p>
        ) : (
          <SelectInput aria-label="대상 서버" value={server?.id ?? ''} onChange={(event) => onSelectServer(event.target.value)}>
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
        <SelectInput aria-label="게임 버전" value={gameVersion} onChange={(event) => choose({ version: event.target.value })}>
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
  );
}
