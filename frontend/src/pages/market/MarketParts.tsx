// Pieces of the market screen: the progress bar, result and installed rows, empty states.

import { Box, Boxes, Image, Package, Palette, Puzzle, Sparkles, type LucideIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Badge, Button } from '../../components/ui';
import type { MarketInstalledItem, MarketItem } from '../../lib/types';
import {
  categoryLabel, compactKorean, iconAddress, kindLabel, progressBarWidth, progressLine, progressPercent,
  withoutAddresses, SEARCH_FAILED_TITLE, type MarketProgress, type RowAction,
} from './marketRules';

const KIND_ICONS: Record<string, LucideIcon> = {
  mod: Puzzle, plugin: Package, modpack: Boxes, datapack: Box, resourcepack: Image, shader: Sparkles,
};

export function ProgressBar({ progress }: { progress: MarketProgress }) {
  const percent = progressPercent(progress);
  const width = progressBarWidth(percent);
  return (
    <div className="app-panel rounded-lg border border-border px-4 py-3" data-testid="market-progress" data-percent={percent ?? ''}>
      <div className="flex items-center justify-between gap-3 text-sm">
        <span data-testid="market-progress-line">{progressLine(progress)}</span>
        {percent !== null && <span className="text-text-muted">{percent}%</span>}
      </div>
      <div className="mt-2 h-2 overflow-hidden rounded-full bg-white/10">
        <div className="h-full rounded-full bg-primary transition-[width]" style={{ width: `${width}%` }} />
      </div>
    </div>
  );
}

// The kind's icon until the item's own image has loaded; the image goes without a referrer.
function ItemIcon({ kind, url }: { kind: string; url: string | null | undefined }) {
  const [loaded, setLoaded] = useState(false);
  const address = iconAddress(url);
  const Icon = KIND_ICONS[kind] ?? Palette;
  return (
    <div className="relative flex size-12 shrink-0 items-center justify-center overflow-hidden rounded-lg bg-white/5">
      {!loaded && <Icon className="size-6 text-text-muted" aria-hidden />}
      {address && (
        <img
          src={address}
          alt=""
          loading="lazy"
          referrerPolicy="no-referrer"
          className={loaded ? 'size-12 object-cover' : 'absolute size-0 opacity-0'}
          onLoad={() => setLoaded(true)}
          onError={() => setLoaded(false)}
        />
      )}
    </div>
  );
}

function updatedDate(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleDateString('ko-KR');
}

export function ResultRow({
  item, installed, action, showCompatibility, onAct,
}: {
  item: MarketItem;
  installed: boolean;
  action: RowAction;
  showCompatibility: boolean;
  onAct(): void;
}) {
  return (
    <li className="flex gap-3 rounded-lg border border-border p-3 app-inset" data-project-id={item.projectId}>
      <ItemIcon kind={item.kind} url={item.iconUrl} />
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <p className="font-medium" data-testid="item-title">{item.title}</p>
          {item.author && <span className="text-xs text-text-muted">제작자 {item.author}</span>}
          {installed && <Badge tone="green">설치됨</Badge>}
        </div>
        <p className="mt-1 line-clamp-2 text-sm text-text-muted">{item.description || '설명이 제공되지 않았습니다.'}</p>
        <div className="mt-2 flex flex-wrap gap-1">
          <Badge tone="blue">{kindLabel(item.kind)}</Badge>
          {item.categories.slice(0, 5).map((category) => (
            <Badge key={category}>{categoryLabel(category)}</Badge>
          ))}
        </div>
        {showCompatibility && !item.compatible && item.compatibilityMessage && (
          <p className="mt-2 text-xs text-warning" data-testid="compatibility">{item.compatibilityMessage}</p>
        )}
        <p className="mt-2 text-xs text-text-muted">
          다운로드 {compactKorean(item.downloads)} · 팔로우 {compactKorean(item.follows)}
          {item.updatedAt && ` · ${updatedDate(item.updatedAt)}`}
        </p>
      </div>
      <div className="flex max-w-48 shrink-0 flex-col items-end justify-center gap-1 self-center">
        <Button
          variant={action.disabled ? 'secondary' : 'primary'}
          disabled={action.disabled}
          title={action.tooltip}
          onClick={onAct}
          data-testid="item-action"
        >
          {action.label}
        </Button>
        {/* A greyed button alone reads as a button that does nothing: its reason stands beside it. */}
        {action.disabled && action.tooltip && !(showCompatibility && action.tooltip === item.compatibilityMessage) && (
          <p className="text-right text-xs text-text-muted" data-testid="item-action-reason">{action.tooltip}</p>
        )}
      </div>
    </li>
  );
}

export function InstalledRow({
  item, disabled, onRemove,
}: {
  item: MarketInstalledItem;
  disabled: boolean;
  onRemove(): void;
}) {
  return (
    <li className="flex items-center gap-3 rounded-lg border border-border p-3 app-inset" data-project-id={item.projectId}>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <p className="font-medium" data-testid="item-title">{item.title}</p>
          <Badge tone="blue">{kindLabel(item.kind)}</Badge>
          {item.required && <Badge tone="amber">필수 의존성</Badge>}
        </div>
        <p className="mt-1 text-xs text-text-muted">{`${item.versionNumber} · ${item.fileName}`}</p>
      </div>
      <Button variant="danger" disabled={disabled} onClick={onRemove}>
        제거
      </Button>
    </li>
  );
}

export function EmptyState({ title, line, children }: { title: string; line?: string; children?: ReactNode }) {
  return (
    <div className="rounded-xl border border-dashed border-border p-8 text-center" data-testid="market-empty">
      <p className="font-medium">{title}</p>
      {line && <p className="mt-1 text-sm text-text-muted">{line}</p>}
      {children}
    </div>
  );
}

// A search that failed, in the results area: what the call answered and a way to ask again.
export function SearchFailure({ text, onRetry }: { text: string; onRetry(): void }) {
  return (
    <div role="alert" className="rounded-xl border border-danger/50 bg-danger/10 p-6 text-center" data-testid="market-search-failure">
      <p className="font-medium text-danger">{SEARCH_FAILED_TITLE}</p>
      <p className="mt-1 whitespace-pre-line text-sm text-text-muted" data-testid="market-search-failure-text">{withoutAddresses(text)}</p>
      <Button className="mt-3" onClick={onRetry}>
        다시 시도
      </Button>
    </div>
  );
}
