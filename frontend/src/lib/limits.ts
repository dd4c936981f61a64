// Bounds that more than one screen keeps: the RAM a server takes, on the creation form and in the
// server's settings alike.

import type { WholeNumberBounds } from './wholeNumber';

export const RAM_MIN_MB = 1024;
export const RAM_MAX_MB = 32768;
export const RAM_STEP_MB = 512;
// The slider moves in steps of RAM_STEP_MB; a typed amount may be any whole number of MB.
export const RAM_BOUNDS: WholeNumberBounds = { min: RAM_MIN_MB, max: RAM_MAX_MB, unit: 'MB' };
