// The window back in front of the user: it gets the focus again, or shows again after being hidden
// (the tray, the taskbar). The page hears both as the browser's own events.

import { useEffect } from 'react';

export function useWindowBack(back: () => void) {
  useEffect(() => {
    const heard = () => {
      if (document.visibilityState === 'visible') back();
    };
    window.addEventListener('focus', heard);
    document.addEventListener('visibilitychange', heard);
    return () => {
      window.removeEventListener('focus', heard);
      document.removeEventListener('visibilitychange', heard);
    };
  }, [back]);
}
