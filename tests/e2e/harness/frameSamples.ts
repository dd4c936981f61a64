// Frame intervals and long tasks sampled inside a page, for the page's figures (never pass or
// fail): requestAnimationFrame intervals and long tasks until collected, and what stays of the JS
// heap and the DOM after a collection.

import type { Page } from 'playwright-core';

export interface Sample {
  p50: number;
  p95: number;
  max: number;
  frames: number;
  longTasks: number;
  longTaskMs: number;
  longestTaskMs: number;
}

// Starts sampling in the page; `collectSample` ends it and reads what it saw.
export async function startSampling(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as Record<string, unknown>;
    const frames: number[] = [];
    const longTasks: number[] = [];
    let last = performance.now();
    let running = true;
    const tick = (now: number) => {
      frames.push(now - last);
      last = now;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push(entry.duration);
    });
    try {
      observer.observe({ type: 'longtask' });
    } catch {
      // No long-task timing in this browser: the count stays 0.
    }
    w.__quellorinSamples = () => {
      running = false;
      observer.disconnect();
      return { frames, longTasks };
    };
  });
}

export async function collectSample(page: Page): Promise<Sample> {
  const { frames, longTasks } = await page.evaluate(() =>
    ((window as unknown as Record<string, () => { frames: number[]; longTasks: number[] }>).__quellorinSamples)(),
  );
  const sorted = frames.slice(1).sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return {
    p50: at(0.5),
    p95: at(0.95),
    max: sorted.at(-1) ?? 0,
    frames: sorted.length,
    longTasks: longTasks.length,
    longTaskMs: longTasks.reduce((sum, ms) => sum + ms, 0),
    longestTaskMs: longTasks.reduce((longest, ms) => Math.max(longest, ms), 0),
  };
}

export async function retained(page: Page): Promise<{ heapMb: number; nodes: number }> {
  const cdp = await page.context().newCDPSession(page);
  // What stays after a collection, not the garbage a burst of events leaves until the next one.
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  const value = (name: string) => list.find((metric) => metric.name === name)?.value ?? 0;
  return { heapMb: value('JSHeapUsedSize') / (1024 * 1024), nodes: value('Nodes') };
}

export function sampleRow(name: string, x: Sample & { heapMb: number; nodes: number }): string {
  return `${name.padEnd(22)} p50 ${x.p50.toFixed(1)} ms, p95 ${x.p95.toFixed(1)} ms, max ${x.max.toFixed(1)} ms, ` +
    `${x.frames} frames, ${x.longTasks} long tasks (${x.longTaskMs.toFixed(0)} ms, longest ${x.longestTaskMs.toFixed(0)} ms), ` +
    `heap ${x.heapMb.toFixed(1)} MB, ${x.nodes} DOM nodes`;
}

export const ratio = (a: number, b: number) => (b > 0 ? (a / b).toFixed(2) : 'n/a');
