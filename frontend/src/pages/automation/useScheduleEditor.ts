// The schedule editor's state: the form of a new or an edited schedule, its errors, the conflicts
// the back end found and a failed save. One press makes one schedule: a second press while the
// check or the save runs is ignored.

import { useState } from 'react';
import { ask } from '../../frame/questions';
import { automationApi } from '../../lib/automationApi';
import { failureText } from '../../lib/errors';
import { useExclusive } from '../../lib/exclusive';
import type { ScheduleConflict, ScheduleView, ServerInstance } from '../../lib/types';
import {
  defaultForm, formOfSchedule, scheduleRequest, systemTimeZone, validateForm, type FormErrors, type ScheduleForm,
} from './scheduleForm';
import type { ResultLine } from './useSchedules';

export interface EditorState {
  editing: ScheduleView | null;
  form: ScheduleForm;
  errors: FormErrors;
  conflicts: ScheduleConflict[];
  failure: string | null;
}

export interface ScheduleEditing {
  editor: EditorState | null;
  saving: boolean;
  openNew(serverId: string): void;
  openEdit(schedule: ScheduleView): void;
  change(patch: Partial<ScheduleForm>): void;
  save(): void;
  saveDespiteConflicts(): Promise<void>;
  cancel(): void;
}

export function useScheduleEditor({ servers, report, reload }: {
  servers: ServerInstance[];
  report(result: ResultLine): void;
  reload(): Promise<void>;
}): ScheduleEditing {
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [saving, exclusive] = useExclusive();

  const save = async (confirmed: boolean) => {
    if (!editor || saving) return;
    const errors = validateForm(editor.form, new Date());
    if (Object.keys(errors).length > 0) {
      setEditor({ ...editor, errors });
      return;
    }
    const built = scheduleRequest(editor.form, systemTimeZone());
    if ('error' in built) {
      setEditor({ ...editor, errors: { at: built.error } });
      return;
    }
    const editing = editor.editing;
    await exclusive(async () => {
      try {
        if (!confirmed) {
          const conflicts = await automationApi.checkScheduleConflicts(built.request, editing?.id ?? null);
          if (conflicts.length > 0) {
            setEditor((current) => current && { ...current, conflicts });
            return;
          }
        }
        if (editing) await automationApi.updateSchedule(editing.id, built.request);
        else await automationApi.createSchedule(built.request);
        setEditor(null);
        report({ text: editing ? '예약을 수정했습니다.' : '새 예약을 만들었습니다.', failed: false });
        void reload();
      } catch (reason) {
        const failure = failureText(reason, `${editing ? '예약 수정' : '예약 만들기'}에 실패했습니다.`);
        setEditor((current) => current && { ...current, failure });
      }
    });
  };

  return {
    editor,
    saving,
    openNew: (serverId) => {
      if (servers.length === 0) {
        report({ text: '예약할 서버가 없습니다. 먼저 서버를 만들어 주세요.', failed: true });
        return;
      }
      setEditor({ editing: null, form: defaultForm(new Date(), servers, serverId), errors: {}, conflicts: [], failure: null });
    },
    openEdit: (schedule) =>
      setEditor({ editing: schedule, form: formOfSchedule(schedule, new Date(), servers), errors: {}, conflicts: [], failure: null }),
    change: (patch) =>
      setEditor((current) => current && { ...current, form: { ...current.form, ...patch }, errors: {}, conflicts: [], failure: null }),
    save: () => void save(false),
    saveDespiteConflicts: async () => {
      if (!(await ask({ text: '표시된 충돌 가능성을 확인했습니까? 그래도 예약을 저장할까요?', confirmLabel: '저장' }))) return;
      void save(true);
    },
    cancel: () => {
      if (!saving) setEditor(null);
    },
  };
}
