import { Button } from '../../components/ui';
import type { StripMessage } from './stripTone';

export type { StripMessage } from './stripTone';

const TONES = {
  red: 'border-danger/50 bg-danger/10 text-danger',
  amber: 'border-warning/50 bg-warning/10 text-warning',
  green: 'border-success/50 bg-success/10 text-success',
} as const;

export function ResultStrip({ message, onClose }: { message: StripMessage; onClose(): void }) {
  const { tone } = message;
  return (
    <div role="status" data-tone={tone} className={`flex items-start gap-3 rounded-lg border px-4 py-2 ${TONES[tone]}`}>
      <p className="flex-1 whitespace-pre-line text-sm" data-testid="result-text">{message.text}</p>
      {message.retry && (
        <Button variant="ghost" onClick={message.retry}>
          다시 시도
        </Button>
      )}
      <Button variant="ghost" onClick={onClose}>
        닫기
      </Button>
    </div>
  );
}
