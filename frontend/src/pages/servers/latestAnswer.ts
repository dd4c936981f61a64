// Drops answers that arrive too late: after the selection changed, or after a newer request for
// the same item was made. Else a slow read of server A could land in server B's editor.

export interface AnswerTicket {
  readonly item: string;
  readonly generation: number;
  readonly sequence: number;
}

export class LatestAnswer {
  private generation = 0;
  private sequences = new Map<string, number>();

  // Every ticket handed out so far becomes stale (a new server was selected).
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
