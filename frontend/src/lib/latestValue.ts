import { useLayoutEffect, useRef, type RefObject } from 'react';

// A ref that holds the value of the last committed render, for callbacks and answers that arrive
// later and must act on what the screen shows now (the selected server, the frame's callbacks).
// It is set as the render commits, before any effect runs.
export function useLatestValue<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
