// The dialog that makes a new server from a modpack; the selected server stays as it is.

import { useState } from 'react';
import { Dialog } from '../../components/Dialog';
import { Field, TextInput } from '../../components/fields';
import { Button } from '../../components/ui';
import type { MarketItem } from '../../lib/types';
import { ProgressBar } from './MarketParts';
import { modpackCanCreate, NAME_MAX, RAM_MAX, RAM_MIN, type MarketProgress, type ModpackForm } from './marketRules';

// The dialog's fields stand as a column with even gaps.
const STACKED = 'flex flex-col gap-1 text-sm';

export function ModpackDialog({
  item, minecraftVersion, initial, creating, progress, error, onCreate, onClose,
}: {
  item: MarketItem;
  minecraftVersion: string;
  initial: ModpackForm;
  creating: boolean;
  progress: MarketProgress | null;
  error: string | null;
  onCreate(form: ModpackForm): void;
  onClose(): void;
}) {
  const [form, setForm] = useState(initial);
  const set = (change: Partial<ModpackForm>) => setForm((current) => ({ ...current, ...change }));

  return (
    <Dialog label="Modrinth 모드팩" className="max-w-xl overflow-y-auto bg-card-strong p-5 shadow-2xl" onEscape={creating ? undefined : onClose}>
      <p className="text-xs font-medium text-primary">Modrinth 모드팩</p>
      <h2 className="mt-1 text-lg font-semibold">{`${item.title} 서버 만들기`}</h2>
      <p className="mt-1 text-sm text-text-muted">기존 서버는 그대로 두고 Quellorin 서버 목록에 새 서버를 추가합니다.</p>

      <dl className="mt-4 grid grid-cols-2 gap-3 rounded-lg border border-border p-3 text-sm app-inset">
        <div>
          <dt className="text-xs text-text-muted">Minecraft</dt>
          <dd data-testid="modpack-version">{minecraftVersion}</dd>
        </div>
        <div>
          <dt className="text-xs text-text-muted">서버 로더</dt>
          <dd>모드팩에서 자동 확인</dd>
        </div>
      </dl>

      <div className="mt-4 grid gap-3 sm:grid-cols-2">
        <div className="sm:col-span-2">
          <Field className={STACKED} label="새 서버 이름" hint="같은 이름이면 번호 자동 추가">
            <TextInput
              aria-label="새 서버 이름"
              required
              maxLength={NAME_MAX}
              value={form.name}
              disabled={creating}
              onChange={(event) => set({ name: event.target.value })}
            />
          </Field>
        </div>
        <Field className={STACKED} label="서버 포트" hint="다른 서버와 겹치지 않게 설정">
          <TextInput
            aria-label="서버 포트"
            type="number"
            min={1}
            max={65535}
            value={Number.isFinite(form.port) ? form.port : ''}
            disabled={creating}
            onChange={(event) => set({ port: event.target.valueAsNumber })}
          />
        </Field>
        <Field className={STACKED} label="RAM" hint="최소값과 최대값을 같은 값으로 사용">
          <div className="flex items-center gap-2">
            <TextInput
              aria-label="RAM"
              type="number"
              min={RAM_MIN}
              max={RAM_MAX}
              step={512}
              value={Number.isFinite(form.ramMb) ? form.ramMb : ''}
              disabled={creating}
              onChange={(event) => set({ ramMb: event.target.valueAsNumber })}
            />
            <span className="text-sm text-text-muted">MB</span>
          </div>
        </Field>
      </div>

      <div className="mt-4 space-y-1 text-xs text-text-muted">
        <p>현재 Fabric 모드팩 서버를 자동 생성합니다.</p>
        <p>
          Forge, NeoForge 또는 Quilt 팩은 코어 설치 방식까지 지원되기 전에는 서버를 만들지 않고 안내만 표시합니다. 클라이언트 전용
          파일과 선택 설치 항목은 자동으로 제외됩니다.
        </p>
      </div>

      <label className="mt-4 flex items-center gap-2 text-sm">
        <input
          type="checkbox"
          className="size-4 accent-primary"
          checked={form.eulaAccepted}
          disabled={creating}
          onChange={(event) => set({ eulaAccepted: event.target.checked })}
        />
        <span>Minecraft EULA에 동의하며 이 모드팩 서버를 생성합니다.</span>
      </label>

      {progress && creating && <div className="mt-4"><ProgressBar progress={progress} /></div>}
      {error && (
        <p className="mt-4 whitespace-pre-line rounded-lg border border-danger/50 bg-danger/10 px-3 py-2 text-sm text-danger" data-testid="modpack-error">
          {error}
        </p>
      )}

      <div className="mt-5 flex justify-end gap-2">
        <Button disabled={creating} onClick={onClose}>
          취소
        </Button>
        <Button variant="primary" disabled={creating || !modpackCanCreate(form)} onClick={() => onCreate(form)}>
          {creating ? '모드팩 서버 만드는 중' : '새 서버 만들기'}
        </Button>
      </div>
    </Dialog>
  );
}
