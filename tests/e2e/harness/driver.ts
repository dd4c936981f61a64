// The headless driver in session mode: JSON lines to its standard input, replies, events and shell
// requests as JSON lines from its standard output.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createInterface } from 'node:readline';

export type DriverAnswer = { reply: unknown } | { error: string };
export interface DriverEvent {
  event: string;
  payload: unknown;
}
export type ShellRequest = { shell: string } & Record<string, unknown>;

export interface DriverOptions {
  program: string;
  args?: string[];
  env: Record<string, string>;
}

export class Driver {
  readonly events: DriverEvent[] = [];
  readonly shellRequests: ShellRequest[] = [];
  // Lines the harness could not match to a call (a malformed line's answer, text that is not JSON).
  readonly strayLines: string[] = [];
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<number, (answer: DriverAnswer) => void>();
  private readonly progress = new Map<number, (event: unknown) => void>();
  private readonly eventListeners = new Set<(event: DriverEvent) => void>();
  private nextId = 1;
  private stderr = '';
  // Why the driver answers no more (it could not be started, or it ended), once it does not.
  private ended: string | null = null;
  private readonly exited: Promise<number | null>;

  constructor({ program, args = ['serve'], env }: DriverOptions) {
    this.child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk: string) => {
      this.stderr += chunk;
    });
    // A driver that has gone refuses the write (EPIPE); its end answers the call instead.
    this.child.stdin.on('error', () => {});
    createInterface({ input: this.child.stdout }).on('line', (line) => this.take(line));
    this.exited = new Promise((resolve) => {
      let why = `${program} closed its output before answering`;
      // What the driver wrote before it ended is read first (its output closes); a process it left
      // holding that output is not waited for long.
      this.child.on('close', () => this.end(why));
      this.child.on('exit', (code, signal) => {
        why = `${program} ended (${signal ? `signal ${signal}` : `exit code ${code}`}) before answering`;
        setTimeout(() => this.end(why), 5_000).unref();
        resolve(signal ? null : code);
      });
      this.child.on('error', (error) => {
        this.end(`cannot start ${program}: ${error.message}`);
        resolve(null);
      });
    });
  }

  private end(why: string) {
    this.ended ??= why;
    const error = `${this.ended}: ${this.stderr.trim()}`;
    for (const answer of this.pending.values()) answer({ error });
    this.pending.clear();
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<DriverAnswer> {
    return this.invokeJson(cmd, JSON.stringify(args));
  }

  // The arguments as a JSON text already made (by the page); it holds no line break.
  invokeJson(cmd: string, argsJson: string): Promise<DriverAnswer> {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.child.stdin.write(`{"id":${id},"cmd":${JSON.stringify(cmd)},"args":${argsJson}}\n`);
      if (this.ended) this.end(this.ended);
    });
  }

  // A shell operation ("updater.check", "relaunch" …); `onProgress` receives its events first.
  operation(op: string, args: unknown = {}, onProgress?: (event: unknown) => void): Promise<DriverAnswer> {
    const id = this.nextId++;
    if (onProgress) this.progress.set(id, onProgress);
    return new Promise((resolve) => {
      this.pending.set(id, (answer) => {
        this.progress.delete(id);
        resolve(answer);
      });
      this.child.stdin.write(`${JSON.stringify({ id, op, args: args ?? {} })}\n`);
      if (this.ended) this.end(this.ended);
    });
  }

  // The reply, or a thrown Error with the driver's error text.
  async call(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const answer = await this.invoke(cmd, args);
    if ('error' in answer) throw new Error(answer.error);
    return answer.reply;
  }

  onEvent(listener: (event: DriverEvent) => void): () => void {
    this.eventListeners.add(listener);
    return () => this.eventListeners.delete(listener);
  }

  // Ends the input; the driver then answers what is in flight and leaves by its exit path, which
  // stops each running server (a JVM may take its whole stop budget on a loaded machine).
  async close(timeoutMs = 60_000): Promise<number | null> {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), timeoutMs);
    try {
      return await this.exited;
    } finally {
      clearTimeout(timer);
    }
  }

  get errorOutput(): string {
    return this.stderr;
  }

  private take(line: string) {
    let message: Record<string, unknown>;
    try {
      message = JSON.parse(line);
    } catch {
      this.strayLines.push(line);
      return;
    }
    if (typeof message.event === 'string') {
      const event = { event: message.event, payload: message.payload };
      this.events.push(event);
      for (const listener of this.eventListeners) listener(event);
    } else if (typeof message.shell === 'string') {
      this.shellRequests.push(message as ShellRequest);
    } else if (typeof message.id === 'number' && 'progress' in message) {
      this.progress.get(message.id)?.(message.progress);
    } else if (typeof message.id === 'number' && this.pending.has(message.id)) {
      const resolve = this.pending.get(message.id)!;
      this.pending.delete(message.id);
      resolve('error' in message ? { error: String(message.error) } : { reply: message.reply });
    } else {
      this.strayLines.push(line);
    }
  }
}
