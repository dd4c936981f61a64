// The frame: React, the app and every screen. The page's second module script (see vite.config.ts),
// run after the entry (main.tsx) has sent the first command.

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
