import { CircleAlert, CircleCheck, TriangleAlert } from 'lucide-react';
import { Button } from '../components/ui';
import type { Toast } from './messages';

export function NoticeStrip({ text, onClose }: { text: string; onClose(): void }) {
  return (
    <div role="status" className="app-panel mx-6 mt-4 flex items-start gap-3 rounded-lg border border-border px-4 py-3">
      <p className="flex-1 whitespace-pre-line text-sm">{text}</p>
      <Button variant="ghost" onClick={onClose}>
        닫기
      </Button>
    </div>
  );
}

const TONES = {
  success: { icon: CircleCheck, colour: 'text-success' },
  warning: { icon: TriangleAlert, colour: 'text-warning' },
  error: { icon: CircleAlert, colour: 'text-danger' },
} as const;

export function ToastView({ toast, onClose }: { toast: Toast; onClose(): void }) {
  const { icon: Icon, colour } = TONES[toast.tone];
  return (
    <div
      role="alert"
      data-tone={toast.tone}
      className="fixed right-6 top-6 z-30 flex w-96 max-w-[calc(100vw-3rem)] gap-3 rounded-xl border border-border bg-card-strong p-4 shadow-2xl"
    >
      <Icon className={`mt-0.5 size-5 shrink-0 ${colour}`} aria-hidden />
      <div className="flex-1">
        <p className="text-sm font-semibold">{toast.title}</p>
        <p className="mt-1 text-sm text-text-muted">{toast.message}</p>
      </div>
      <Button variant="ghost" onClick={onClose}>
        닫기
      </Button>
    </div>
  );
}
