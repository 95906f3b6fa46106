// A stand-in for the desktop shell in tests: it records every invocation and answers through a
// handler the test sets; events are delivered by `emit`.
import type { InvokeArgs, InvokeOptions, ShellBridge, WindowTheme } from "../api/bridge";

export interface Invocation {
  command: string;
  args: InvokeArgs | undefined;
  options: InvokeOptions | undefined;
}

export class FakeShell implements ShellBridge {
  readonly calls: Invocation[] = [];
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  answer: (call: Invocation) => unknown = () => null;
  /** When set, `listen` rejects with it. */
  listenFailure: unknown = undefined;
  theme: WindowTheme | null = null;

  invoke(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown> {
    const call = { command, args, options };
    this.calls.push(call);
    try {
      return Promise.resolve(this.answer(call));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    if (this.listenFailure !== undefined) return Promise.reject(this.listenFailure);
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => set.delete(handler));
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  readonly window = {
    setTheme: async (theme: WindowTheme | null) => {
      this.theme = theme;
    },
    theme: async () => this.theme,
    onThemeChanged: async () => () => {},
    onDragDrop: async () => () => {},
  };
}
