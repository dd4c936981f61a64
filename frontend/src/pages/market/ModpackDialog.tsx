// The dialog that makes a new server from a modpack; the selected server stays as it is.

import { useEffect, useRef, useState } from 'react';
import { Dialog } from '../../components/Dialog';
import { Check, Field, SelectInput, TextInput, WholeNumberInput } from '../../components/fields';
import { Button } from '../../components/ui';
import { api } from '../../lib/api';
import { NEW_SERVER_PORT_BOUNDS, RAM_BOUNDS, serverNameRefusal } from '../../lib/limits';
import { firstFreePort, serversOnPort, sharedPortWarning } from '../../lib/serverPorts';
import type { MarketItem, ServerInstance } from '../../lib/types';
import { ProgressBar } from './MarketParts';
import { modpackRefusal, modpackVersionNote, NAME_MAX, type MarketProgress, type ModpackForm } from './marketRules';

// The Minecraft versions the pack has a server file for, newest first; null until they are known
// (or when they cannot be read: the back end then judges the filter's version itself).
function useOfferedVersions(projectId: string): string[] | null {
  const [offered, setOffered] = useState<string[] | null>(null);
  useEffect(() => {
    let current = true;
    api.listModpackGameVersions(projectId).then(
      (versions) => current && setOffered(Array.isArray(versions) && versions.length > 0 ? versions : null),
      () => current && setOffered(null),
    );
    return () => {
      current = false;
    };
  }, [projectId]);
  return offered;
}

export function ModpackDialog({
  item, initial, servers, creating, progress, error, onCreate, onClose,
}: {
  item: MarketItem;
  initial: ModpackForm;
  // The program's servers as listed now: the port proposed is one none of them is set to.
  servers: readonly ServerInstance[];
  creating: boolean;
  progress: MarketProgress | null;
  error: string | null;
  onCreate(form: ModpackForm): void;
  onClose(): void;
}) {
  const [form, setForm] = useState(initial);
  const [refused, setRefused] = useState<string | null>(null);
  // The proposal follows the list until the user picks a port, as the creation form's does.
  const portChosen = useRef(false);
  const set = (change: Partial<ModpackForm>) => {
    setRefused(null);
    if (change.port !== undefined) portChosen.current = true;
    setForm((current) => ({ ...current, ...change }));
  };
  useEffect(() => {
    if (!portChosen.current) setForm((current) => ({ ...current, port: firstFreePort(servers) }));
  }, [servers]);
  const portWarning = sharedPortWarning(form.port, serversOnPort(form.port, servers));
  const offered = useOfferedVersions(item.projectId);
  const versionNote = offered ? modpackVersionNote(item.title, initial.minecraftVersion, offered) : null;
  // A filter version the pack lacks is no choice: the user picks one the pack has.
  const [picked, setPicked] = useState<string | null>(null);
  const minecraftVersion = picked ?? (versionNote ? '' : initial.minecraftVersion);
  const choices = offered ?? [initial.minecraftVersion];
  const nameError = form.name.trim() === '' ? null : serverNameRefusal(form.name);

  const create = () => {
    const sent = { ...form, minecraftVersion };
    const reason = modpackRefusal(sent);
    setRefused(reason);
    if (!reason) onCreate(sent);
  };

  return (
    <Dialog label="Modrinth 모드팩" className="max-w-xl overflow-y-auto bg-card-strong p-5 shadow-2xl" onEscape={creating ? undefined : onClose}>
      <p className="text-xs font-medium text-primary">Modrinth 모드팩</p>
      <h2 className="mt-1 text-lg font-semibold">{`${item.title} 서버 만들기`}</h2>
      <p className="mt-1 text-sm text-text-muted">기존 서버는 그대로 두고 Quellorin 서버 목록에 새 서버를 추가합니다.</p>

      <div className="mt-4 grid grid-cols-2 gap-3 rounded-lg border border-border p-3 text-sm app-inset">
        <Field label="Minecraft">
          <SelectInput aria-label="Minecraft" data-testid="modpack-version" value={minecraftVersion} disabled={creating}
            onChange={(event) => {
              setRefused(null);
              setPicked(event.target.value);
            }}>
            {!minecraftVersion && <option value="">버전 선택</option>}
            {choices.map((version) => <option key={version} value={version}>{version}</option>)}
          </SelectInput>
        </Field>
        <div>
          <p className="text-xs font-medium">서버 로더</p>
          <p className="mt-1">모드팩에서 자동 확인</p>
        </div>
      </div>
      {versionNote && (
        <p className="mt-2 text-sm text-warning" data-testid="modpack-version-note">{`${versionNote}. 위에서 버전을 고르세요.`}</p>
      )}

      <div className="mt-4 grid gap-3 sm:grid-cols-2">
        <div className="sm:col-span-2">
          <Field label="새 서버 이름" hint="같은 이름이면 번호 자동 추가">
            <TextInput
              aria-label="새 서버 이름"
              maxLength={NAME_MAX}
              value={form.name}
              disabled={creating}
              aria-invalid={nameError !== null}
              aria-describedby={nameError ? 'modpack-name-error' : undefined}
              onChange={(event) => set({ name: event.target.value })}
            />
          </Field>
          {nameError && <p id="modpack-name-error" className="mt-1 text-xs text-danger" data-testid="field-error">{nameError}</p>}
        </div>
        <Field label="서버 포트" hint="다른 서버와 겹치지 않게 설정">
          <WholeNumberInput label="서버 포트" value={form.port} bounds={NEW_SERVER_PORT_BOUNDS} disabled={creating}
            onChange={(port) => set({ port })} />
          {portWarning && <span className="block text-xs text-warning" data-testid="port-shared">{portWarning}</span>}
        </Field>
        <Field label="RAM" hint="최소값과 최대값을 같은 값으로 사용">
          {/* The unit keeps its place and its two letters together when the field's error shows under it. */}
          <div className="flex items-start gap-2">
            <div className="min-w-0 flex-1">
              <WholeNumberInput label="RAM" value={form.ramMb} bounds={RAM_BOUNDS} disabled={creating}
                onChange={(ramMb) => set({ ramMb })} />
            </div>
            <span className="mt-1.5 shrink-0 whitespace-nowrap text-sm text-text-muted" data-testid="ram-unit">MB</span>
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

      <Check className="mt-4" label="Minecraft EULA에 동의하며 이 모드팩 서버를 생성합니다." checked={form.eulaAccepted} disabled={creating}
        onChange={(accepted) => set({ eulaAccepted: accepted })} />

      {progress && creating && <div className="mt-4"><ProgressBar progress={progress} /></div>}
      {(refused ?? error) && (
        <p className="mt-4 whitespace-pre-line rounded-lg border border-danger/50 bg-danger/10 px-3 py-2 text-sm text-danger" data-testid="modpack-error">
          {refused ?? error}
        </p>
      )}

      <div className="mt-5 flex justify-end gap-2">
        <Button disabled={creating} onClick={onClose}>
          취소
        </Button>
        <Button variant="primary" disabled={creating} onClick={create}>
          {creating ? '모드팩 서버 만드는 중' : '새 서버 만들기'}
        </Button>
      </div>
    </Dialog>
  );
}
