// The market's installed view: what the market installed on the selected server, with removal.

import type { ReactNode } from 'react';
import { Warning } from '../../components/notes';
import { Button } from '../../components/ui';
import type { ServerInstance } from '../../lib/types';
import { EmptyState, InstalledRow } from './MarketParts';
import { lockedStatusText, type MarketTarget } from './marketRules';
import type { MarketInstalled } from './useMarketInstalled';

export function InstalledView({ server, target, installed, locked, busy }: {
  server: ServerInstance | undefined;
  target: MarketTarget | null;
  installed: MarketInstalled;
  locked: boolean;
  busy: boolean;
}) {
  const { items, loading } = installed;
  const supported = Boolean(target?.supported);
  let body: ReactNode;
  if (!server || !target) body = <EmptyState title="서버를 선택하세요" line="선택한 서버에 설치한 마켓 항목을 보여줍니다." />;
  else if (!target.supported) body = <EmptyState title="지원하지 않는 서버 코어입니다" line="이 서버의 마켓 설치 목록을 불러올 수 없습니다." />;
  else if (loading && items.length === 0) body = <EmptyState title="설치 목록을 불러오는 중입니다" line="마켓 잠금 파일과 설치 폴더를 확인합니다." />;
  else if (items.length === 0) body = <EmptyState title="마켓으로 설치한 항목이 없습니다" line="탐색 결과에서 설치하면 이 목록에 표시됩니다." />;
  else {
    body = (
      <ul className="space-y-2" aria-label="설치된 자료">
        {items.map((item) => (
          <InstalledRow key={item.projectId} item={item} disabled={locked || busy} onRemove={() => void installed.remove(item)} />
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
        <Button disabled={!server || !supported || loading} onClick={installed.reload}>
          새로고침
        </Button>
      </div>
      {server && supported && locked && (
        <Warning testId="market-note">{`${lockedStatusText(server.status)} 서버를 완전히 종료한 뒤 제거할 수 있습니다.`}</Warning>
      )}
      {body}
    </div>
  );
}
