// Unsaved server settings hold back leaving the screen (the frame asks first) and unloading the
// window; leaving the screen ends the hold.

import { useEffect } from 'react';
import { useLatestValue } from '../../lib/latestValue';

export function useUnsavedGuard(dirty: boolean, setServerSettingsDirty: (dirty: boolean) => void) {
  const tell = useLatestValue(setServerSettingsDirty);
  useEffect(() => {
    tell.current(dirty);
    if (!dirty) return;
    const hold = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', hold);
    return () => window.removeEventListener('beforeunload', hold);
  }, [dirty, tell]);
  useEffect(() => () => tell.current(false), [tell]);
}
