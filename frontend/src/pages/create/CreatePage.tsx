// The server-creation form: name, folder, core, version, port, RAM, a JAR of the user's own for
// the cores that take one, and the EULA.

import { useEffect, useRef } from 'react';
import { Button } from '../../components/ui';
import { BasicSection, ConsentSection, CoreSection, RunSection } from './CreateSections';
import { useServerCreation } from './useServerCreation';

export function CreatePage() {
  const creation = useServerCreation();
  const { form, update, busy, progress, error } = creation;
  // A failure is read where it stands: a long one wraps below the window's edge otherwise.
  const errorView = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (error) errorView.current?.scrollIntoView({ block: 'nearest' });
  }, [error]);
  return (
    <section className="space-y-5 px-6 py-6">
      <header>
        <h1 className="text-2xl font-semibold">새 서버 만들기</h1>
        <p className="text-sm text-text-muted">
          서버 이름, 코어, RAM, 포트, EULA를 지정하면 Quellorin이 서버 폴더와 실행 파일을 준비합니다.
        </p>
      </header>

      {/* The page checks its fields itself: the engine's checks speak English. */}
      <form className="space-y-5" noValidate onSubmit={(event) => void creation.submit(event)}>
        <BasicSection form={form} update={update} folderNote={creation.folderNote} />
        <CoreSection form={form} onSelectCore={creation.selectCore} />
        <RunSection form={form} update={update} versions={creation.versions} versionStatus={creation.versionStatus}
          jarMessage={creation.jarMessage} onPickJar={creation.pickJar} portWarning={creation.portWarning}
          portLocked={creation.portLocked} />
        <ConsentSection form={form} update={update} />

        <div className="flex flex-wrap items-center gap-3">
          <Button type="submit" variant="primary" disabled={busy} aria-busy={busy}>서버 생성</Button>
          {busy && progress && (
            <div className="flex min-w-64 flex-1 items-center gap-3 text-sm" data-testid="create-progress">
              <span className="shrink-0">{progress.label}</span>
              <div className="h-2 flex-1 overflow-hidden rounded-full bg-white/10" role="progressbar" aria-label={progress.label}
                aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress.percent}>
                {/* No width transition: the bar stands where its number says, also at 99 %. */}
                <div className="h-full bg-primary" style={{ width: `${progress.percent}%` }} />
              </div>
              <span className="w-10 text-right font-mono text-xs">{progress.percent}%</span>
            </div>
          )}
          {error && (
            <p ref={errorView} role="alert" className="w-full scroll-mb-6 text-sm text-danger" data-testid="create-error">{error}</p>
          )}
        </div>
      </form>
    </section>
  );
}
