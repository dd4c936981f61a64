// The text of a rejected bridge call: its message, or the rejected value as text.
export function rejectionText(reason: unknown): string {
  if (reason === undefined || reason === null) return '';
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'object') {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    try {
      return JSON.stringify(reason) ?? '';
    } catch {
      return String(reason);
    }
  }
  return String(reason);
}

// What a screen says of a failed call: the call's own text, or the screen's when it has none.
export const failureText = (reason: unknown, fallback: string) => rejectionText(reason) || fallback;
