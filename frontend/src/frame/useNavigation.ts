// The page shown and the moves between pages. Leaving unsaved server settings, or a page with
// work under way, asks first; a change of the address's hash is a move too.

import { useCallback, useEffect, useRef, useState } from 'react';
import { hashLocation, initialLocation, type Location } from './navigation';
import { ask, discardEditsQuestion, type Question } from './questions';

export interface Navigation {
  location: Location;
  go(next: Location): Promise<void>;
  setServerSettingsDirty(dirty: boolean): void;
  setLeaveQuestion(question: Question | null): void;
}

export function useNavigation(): Navigation {
  const [location, setLocation] = useState<Location>(() => initialLocation(window.location.hash));
  // The page a move starts from: a second move may start before the first one has rendered.
  const currentPage = useRef(location.page);
  const serverSettingsDirty = useRef(false);
  const leaveQuestion = useRef<Question | null>(null);

  const go = useCallback(async (next: Location) => {
    if (currentPage.current === 'servers' && next.page !== 'servers' && serverSettingsDirty.current) {
      if (!(await ask(discardEditsQuestion))) return;
      serverSettingsDirty.current = false;
    }
    const question = leaveQuestion.current;
    if (question && next.page !== currentPage.current) {
      if (!(await ask(question))) return;
      leaveQuestion.current = null;
    }
    currentPage.current = next.page;
    setLocation(next);
  }, []);

  useEffect(() => {
    const onHashChange = () => {
      const next = hashLocation(window.location.hash);
      if (next) void go(next);
    };
    window.addEventListener('hashchange', onHashChange);
    return () => window.removeEventListener('hashchange', onHashChange);
  }, [go]);

  return {
    location,
    go,
    setServerSettingsDirty: (dirty) => {
      serverSettingsDirty.current = dirty;
    },
    setLeaveQuestion: (question) => {
      leaveQuestion.current = question;
    },
  };
}
