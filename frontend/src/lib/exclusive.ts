import { useCallback, useRef, useState } from 'react';

// One piece of work at a time, however quickly a button is pressed twice: `exclusive` runs `work`
// only when none runs (a second press while one runs does nothing); `running` shows that one runs.
export function useExclusive(): [running: boolean, exclusive: (work: () => Promise<void>) => Promise<void>] {
  const held = useRef(false);
  const [running, setRunning] = useState(false);
  const exclusive = useCallback(async (work: () => Promise<void>) => {
    if (held.current) return;
    held.current = true;
    setRunning(true);
    try {
      await work();
    } finally {
      held.current = false;
      setRunning(false);
    }
  }, []);
  return [running, exclusive];
}
