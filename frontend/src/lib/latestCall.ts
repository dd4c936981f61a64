// Calls to the back end whose answers count only while they are the latest: a newer call of the
// same name, or a reset (another server selected, the screen left), makes the older one stale.
// A stale answer reaches neither its apply nor its failure and leaves the busy marks alone, so a
// slow read of server A can never land in server B's editor, nor end the busy mark of a newer call.

import { useEffect, useState, useSyncExternalStore } from 'react';

export interface AnswerTicket {
  readonly item: string;
  readonly generation: number;
  readonly sequence: number;
}

export class LatestAnswer {
  private generation = 0;
  private sequences = new Map<string, number>();

  // Every ticket handed out so far becomes stale.
  reset(): void {
    this.generation++;
    this.sequences.clear();
  }

  begin(item: string): AnswerTicket {
    const sequence = (this.sequences.get(item) ?? 0) + 1;
    this.sequences.set(item, sequence);
    return { item, generation: this.generation, sequence };
  }

  isCurrent(ticket: AnswerTicket): boolean {
    return ticket.generation === this.generation && this.sequences.get(ticket.item) === ticket.sequence;
  }
}

// The calls of one screen and their busy marks (the names of the calls under way), kept outside
// React so that the rule can be tested on its own; `useLatestCalls` shows the marks.
export class LatestCalls {
  private readonly answers = new LatestAnswer();
  private marks: ReadonlySet<string> = new Set();
  private readonly listeners = new Set<() => void>();

  // Runs `work` under the busy mark `name`; its answer reaches `apply` (its failure `fail`) only
  // while it is the latest call of that name. Resolves once the call has ended either way.
  run = async <T,>(name: string, work: () => Promise<T>, apply: (answer: T) => void, fail: (reason: unknown) => void) => {
    const ticket = this.answers.begin(name);
    this.mark(name, true);
    try {
      const answer = await work();
      if (this.answers.isCurrent(ticket)) apply(answer);
    } catch (reason) {
      if (this.answers.isCurrent(ticket)) fail(reason);
    } finally {
      if (this.answers.isCurrent(ticket)) this.mark(name, false);
    }
  };

  // Every call under way becomes stale and every busy mark goes.
  reset = () => {
    this.answers.reset();
    if (this.marks.size > 0) this.publish(new Set());
  };

  busy = (): ReadonlySet<string> => this.marks;

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private mark(name: string, on: boolean) {
    if (this.marks.has(name) === on) return;
    const next = new Set(this.marks);
    if (on) next.add(name);
    else next.delete(name);
    this.publish(next);
  }

  private publish(marks: ReadonlySet<string>) {
    this.marks = marks;
    for (const listener of this.listeners) listener();
  }
}

export interface LatestCallsView {
  run: LatestCalls['run'];
  reset: LatestCalls['reset'];
  busy: ReadonlySet<string>;
}

// A screen's latest calls; `run` and `reset` keep their identity, and leaving the screen makes
// every call still under way stale.
export function useLatestCalls(): LatestCallsView {
  const [calls] = useState(() => new LatestCalls());
  const busy = useSyncExternalStore(calls.subscribe, calls.busy);
  useEffect(() => calls.reset, [calls]);
  return { run: calls.run, reset: calls.reset, busy };
}
