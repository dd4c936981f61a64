import { afterAll } from 'vitest';
import { closeBrowser } from './harness/browser';

afterAll(closeBrowser);
