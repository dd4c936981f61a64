// The Java list: the installations the back end detects, the recommended one marked.

import { useState } from 'react';
import { Badge, Button } from '../../components/ui';
import { useFrame } from '../../frame/FrameContext';
import { api } from '../../lib/api';
import { javaPageRecommendation } from '../../lib/format';
import { failureText } from '../../lib/errors';
import type { JavaInstallation } from '../../lib/types';

export function JavaPage() {
  const { servers } = useFrame();
  const [list, setList] = useState<JavaInstallation[]>([]);
  const [message, setMessage] = useState('Java 감지를 실행해 주세요.');
  const [busy, setBusy] = useState(false);

  const detect = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const found = await api.detectJavaVersions();
      setList(found);
      setMessage(found.length > 0 ? '설치된 Java를 감지했습니다.' : '감지된 Java가 없습니다.');
    } catch (reason) {
      setMessage(failureText(reason, 'Java 감지 중 오류가 발생했습니다.'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="space-y-5 px-6 py-6">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">Java 관리</h1>
          <p className="text-sm text-text-muted">
            설치된 Java 목록을 확인합니다. 사용할 Java는 서버 &gt; 서버 설정 &gt; 고급 설정에서 서버마다 선택할 수 있습니다.
          </p>
        </div>
        <Button variant="primary" disabled={busy} onClick={() => void detect()}>Java 감지</Button>
      </header>
      <p className="text-sm" data-testid="java-message">{message}</p>
      <ul className="space-y-2" data-testid="java-list">
        {list.map((java) => {
          const recommendation = javaPageRecommendation(java, servers);
          return (
            <li key={java.path} className="flex flex-wrap items-center gap-3 rounded-xl border border-border bg-card p-4">
              <span className="font-medium">Java {java.version}</span>
              {recommendation && <Badge tone="green">{recommendation}</Badge>}
              <span className="flex-1 break-all text-sm text-text-muted">{java.path}</span>
              <Badge tone={java.majorVersion >= 21 ? 'green' : 'amber'}>주 버전 {java.majorVersion}</Badge>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
