// The schedule editor dialog. It holds no state of its own: the screen hands it the form, the
// errors, the conflicts and whether a save runs, and receives every change.

import { useId, type ReactNode } from 'react';
import { Dialog } from '../../components/Dialog';
import { Warning } from '../../components/notes';
import { Button } from '../../components/ui';
import { Check, SelectInput, TextInput } from '../../components/fields';
import type { ScheduleAction, ScheduleConflict, ServerInstance } from '../../lib/types';
import {
  ANNOUNCEMENT_OFFSETS, PLAYER_POLICIES, TRIGGER_KINDS, type FormErrors, type FormField, type ScheduleForm,
} from './scheduleForm';
import { SCHEDULE_ACTIONS, stopsTheServer, WEEKDAY_LABELS } from './scheduleRules';

export interface EditorProps {
  editing: boolean;
  servers: readonly ServerInstance[];
  form: ScheduleForm;
  errors: FormErrors;
  conflicts: readonly ScheduleConflict[];
  failure: string | null;
  saving: boolean;
  onChange(patch: Partial<ScheduleForm>): void;
  onSave(): void;
  onSaveDespiteConflicts(): void;
  onCancel(): void;
}

function FieldError({ errors, field }: { errors: FormErrors; field: FormField }) {
  const text = errors[field];
  return text ? <p className="mt-1 text-xs text-danger" data-error-for={field}>{text}</p> : null;
}

// A labelled control with its hint beside the label, an optional unit after the control, and its
// error: the label names the control by its id, so the unit and the hint stay out of its text.
function EditorField({
  label, hint, unit, errors, field, children,
}: { label: string; hint?: string; unit?: string; errors: FormErrors; field?: FormField; children(id: string): ReactNode }) {
  const id = useId();
  return (
    <div>
      <label htmlFor={id} className="text-sm font-medium">{label}</label>
      {hint && <span className="ml-2 text-xs text-text-muted">{hint}</span>}
      <div className="mt-1 flex items-center gap-2">
        {children(id)}
        {unit && <span className="shrink-0 text-sm text-text-muted">{unit}</span>}
      </div>
      {field && <FieldError errors={errors} field={field} />}
    </div>
  );
}

function Toggles<T extends string | number>({
  label, items, selected, onToggle,
}: { label: string; items: readonly { value: T; label: string }[]; selected: readonly T[]; onToggle(value: T): void }) {
  return (
    <div role="group" aria-label={label} className="flex flex-wrap gap-1">
      {items.map((item) => {
        const on = selected.includes(item.value);
        return (
          <button
            key={String(item.value)}
            type="button"
            aria-pressed={on}
            onClick={() => onToggle(item.value)}
            className={`rounded-lg border px-3 py-1 text-sm ${on ? 'border-primary bg-primary/15 text-primary' : 'border-border text-text-muted'}`}
          >
            {item.label}
          </button>
        );
      })}
    </div>
  );
}

const toggled = <T,>(list: readonly T[], value: T) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

interface SectionProps {
  form: ScheduleForm;
  errors: FormErrors;
  onChange(patch: Partial<ScheduleForm>): void;
}

// When the schedule runs: once after some minutes, once at a time, daily or weekly.
function TriggerFields({ form, errors, onChange }: SectionProps) {
  return (
    <div>
      <p className="text-sm font-medium">실행 시각</p>
      <div role="radiogroup" aria-label="실행 시각" className="mt-1 flex flex-wrap gap-3">
        {TRIGGER_KINDS.map((kind) => (
          <label key={kind.value} className="inline-flex items-center gap-1.5 text-sm">
            <input type="radio" name="trigger-kind" className="accent-primary" checked={form.triggerKind === kind.value}
              onChange={() => onChange({ triggerKind: kind.value })} />
            {kind.label}
          </label>
        ))}
      </div>
      <div className="mt-3">
        {form.triggerKind === 'after_minutes' && (
          <EditorField label="몇 분 뒤 실행" hint="최대 7일" unit="분 뒤" errors={errors} field="minutes">
            {(id) => <TextInput id={id} inputMode="numeric" className="max-w-40" value={form.minutes}
              onChange={(e) => onChange({ minutes: e.target.value })} />}
          </EditorField>
        )}
        {form.triggerKind === 'at' && (
          <EditorField label="날짜와 시각" hint="내 PC의 현지 시간" errors={errors} field="at">
            {(id) => <TextInput id={id} type="datetime-local" className="max-w-60" value={form.at}
              onChange={(e) => onChange({ at: e.target.value })} />}
          </EditorField>
        )}
        {(form.triggerKind === 'daily' || form.triggerKind === 'weekly') && (
          <EditorField label="반복 시각" hint="내 PC의 현지 시간" errors={errors} field="time">
            {(id) => <TextInput id={id} type="time" className="max-w-40" value={form.time}
              onChange={(e) => onChange({ time: e.target.value })} />}
          </EditorField>
        )}
        {form.triggerKind === 'weekly' && (
          <div className="mt-3">
            <p className="text-sm font-medium">반복 요일</p>
            <div className="mt-1">
              <Toggles label="반복 요일" items={WEEKDAY_LABELS.map((label, value) => ({ value, label }))} selected={form.weekdays}
                onToggle={(day) => onChange({ weekdays: toggled(form.weekdays, day) })} />
            </div>
            <FieldError errors={errors} field="weekdays" />
          </div>
        )}
      </div>
    </div>
  );
}

// What a stop or a restart does first: the announcements, the backup after it, the players.
function SafeStopSection({ form, errors, onChange }: SectionProps) {
  return (
    <section className="space-y-3 rounded-xl border border-border p-4">
      <h3 className="font-semibold">안전 종료 설정</h3>
      <Check label="종료 전 공지" hint="이미 지난 공지 시점은 자동으로 건너뜁니다." checked={form.announcementEnabled}
        onChange={(value) => onChange({ announcementEnabled: value })} />
      {form.announcementEnabled && (
        <>
          <div>
            <p className="text-sm font-medium">공지 시점</p>
            <div className="mt-1">
              <Toggles label="공지 시점" items={ANNOUNCEMENT_OFFSETS.map((o) => ({ value: o.seconds, label: o.label }))}
                selected={form.offsets} onToggle={(seconds) => onChange({ offsets: toggled(form.offsets, seconds) })} />
            </div>
            <FieldError errors={errors} field="offsets" />
          </div>
          <EditorField label="공지 문구" hint="{time}, {action}, {server} 사용 가능" errors={errors}>
            {(id) => <TextInput id={id} value={form.announcementMessage}
              onChange={(e) => onChange({ announcementMessage: e.target.value })} />}
          </EditorField>
        </>
      )}
      <Check label="종료 후 백업" hint="서버가 완전히 종료된 것을 확인한 다음 백업합니다." checked={form.backupAfterStop}
        onChange={(value) => onChange({ backupAfterStop: value })} />
      <div>
        <p className="text-sm font-medium">플레이어 접속 중 처리</p>
        <div role="radiogroup" aria-label="플레이어 접속 중 처리" className="mt-1 grid gap-2 sm:grid-cols-3">
          {PLAYER_POLICIES.map((policy) => (
            <label key={policy.value} className="flex items-start gap-1.5 rounded-lg border border-border p-2 text-sm">
              <input type="radio" name="player-policy" className="mt-0.5 accent-primary" checked={form.playerPolicy === policy.value}
                onChange={() => onChange({ playerPolicy: policy.value })} />
              <span>
                {policy.label}
                <span className="block text-xs text-text-muted">{policy.line}</span>
              </span>
            </label>
          ))}
        </div>
      </div>
      {form.playerPolicy === 'delay' && (
        <div className="grid gap-4 sm:grid-cols-2">
          <EditorField label="한 번 연기할 시간" unit="분" errors={errors} field="delayMinutes">
            {(id) => <TextInput id={id} inputMode="numeric" value={form.delayMinutes}
              onChange={(e) => onChange({ delayMinutes: e.target.value })} />}
          </EditorField>
          <EditorField label="최대 연기 횟수" hint="무한 연기 방지" unit="회" errors={errors} field="maxDelays">
            {(id) => <TextInput id={id} inputMode="numeric" value={form.maxDelays}
              onChange={(e) => onChange({ maxDelays: e.target.value })} />}
          </EditorField>
        </div>
      )}
    </section>
  );
}

export function ScheduleEditor(props: EditorProps) {
  const { form, errors, onChange, saving } = props;
  const stops = stopsTheServer(form.action);
  const title = props.editing ? '예약 수정' : '새 예약 만들기';
  return (
    <Dialog label={title} className="flex max-w-2xl flex-col bg-card">
      <header className="border-b border-border px-5 py-4">
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-sm text-text-muted">Quellorin의 예약 엔진이 정한 시각에 작업을 실행합니다.</p>
      </header>
      {/* Nothing changes while a check or a save runs, so what is saved is what was checked. */}
      <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
      <fieldset disabled={saving} className="min-w-0 space-y-5">
        <div className="grid gap-4 sm:grid-cols-2">
          <EditorField label="서버" errors={errors} field="serverId">
            {(id) => (
              <SelectInput id={id} value={form.serverId} onChange={(e) => onChange({ serverId: e.target.value })}>
                <option value="">서버 선택</option>
                {props.servers.map((server) => <option key={server.id} value={server.id}>{server.name}</option>)}
              </SelectInput>
            )}
          </EditorField>
          <EditorField label="작업" errors={errors}>
            {(id) => (
              <SelectInput id={id} value={form.action} onChange={(e) => onChange({ action: e.target.value as ScheduleAction })}>
                {SCHEDULE_ACTIONS.map((action) => <option key={action.value} value={action.value}>{action.label}</option>)}
              </SelectInput>
            )}
          </EditorField>
        </div>

        <TriggerFields form={form} errors={errors} onChange={onChange} />

        {stops && <SafeStopSection form={form} errors={errors} onChange={onChange} />}

        <section className="space-y-3 rounded-xl border border-border p-4">
          <h3 className="font-semibold">놓친 예약 처리</h3>
          <EditorField label="늦은 실행 허용 시간" hint="기본 15분" unit="분" errors={errors} field="grace">
            {(id) => <TextInput id={id} inputMode="numeric" className="max-w-40" value={form.grace}
              onChange={(e) => onChange({ grace: e.target.value })} />}
          </EditorField>
          <Check label="저장 후 바로 활성화" hint="끄면 예약은 저장되지만 실행되지 않습니다." checked={form.enabled}
            onChange={(value) => onChange({ enabled: value })} />
        </section>

        <Warning className="text-warning">
          컴퓨터가 꺼져 있거나 절전 상태이고 Quellorin이 실행 중이 아니면 예약이 실행되지 않을 수 있습니다. 이 버전은 cron이나 systemd 타이머 같은 별도 시스템 서비스를 등록하지 않습니다.
        </Warning>

        {props.conflicts.length > 0 && (
          <div className="rounded-lg border border-danger/40 bg-danger/10 px-3 py-2 text-sm" data-testid="conflicts">
            <p className="font-semibold text-danger">충돌 가능성이 있습니다</p>
            <ul className="mt-1 space-y-1">
              {props.conflicts.map((conflict, index) => (
                <li key={`${conflict.scheduleId ?? conflict.type}-${index}`}>
                  <span className="font-medium">{conflict.title}</span>
                  <span className="block text-text-muted">{conflict.message}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
        {props.failure && <p className="text-sm text-danger" role="alert" data-testid="editor-failure">{props.failure}</p>}
      </fieldset>
      </div>
      <footer className="flex flex-wrap justify-end gap-2 border-t border-border px-5 py-3">
        <Button variant="ghost" disabled={saving} onClick={props.onCancel}>취소</Button>
        {props.conflicts.length > 0 && (
          <Button variant="danger" disabled={saving} onClick={props.onSaveDespiteConflicts}>충돌을 확인하고 저장</Button>
        )}
        <Button variant="primary" disabled={saving || props.conflicts.length > 0} onClick={props.onSave}>
          {props.editing ? '변경사항 저장' : '예약 만들기'}
        </Button>
      </footer>
    </Dialog>
  );
}
