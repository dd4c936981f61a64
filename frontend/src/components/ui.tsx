import type { ComponentPropsWithRef, ReactNode } from 'react';
import type { BadgeTone } from '../lib/format';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'ghost';

const BUTTON_VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-primary text-app-bg hover:bg-primary-hover',
  secondary: 'border border-border bg-card-strong text-text hover:border-primary/60',
  danger: 'bg-danger text-white hover:bg-danger/85',
  ghost: 'text-text-muted hover:bg-white/5 hover:text-text',
};

export function Button({
  variant = 'secondary',
  className = '',
  type = 'button',
  ...props
}: ComponentPropsWithRef<'button'> & { variant?: ButtonVariant }) {
  return (
    <button
      type={type}
      className={
        'inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-lg px-3 py-1.5 text-sm font-medium transition-colors ' +
        'disabled:cursor-not-allowed disabled:opacity-50 ' +
        `${BUTTON_VARIANTS[variant]} ${className}`
      }
      {...props}
    />
  );
}

const BADGE_TONES: Record<BadgeTone, string> = {
  green: 'bg-success/15 text-success',
  amber: 'bg-warning/15 text-warning',
  red: 'bg-danger/15 text-danger',
  blue: 'bg-info/15 text-info',
  zinc: 'bg-white/10 text-text-muted',
};

export function Badge({ tone = 'zinc', children }: { tone?: BadgeTone; children: ReactNode }) {
  return (
    <span className={`inline-flex shrink-0 items-center whitespace-nowrap rounded-full px-2 py-0.5 text-xs font-medium ${BADGE_TONES[tone]}`}>
      {children}
    </span>
  );
}
