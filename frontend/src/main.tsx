// The page's entry, kept small: it sends the first command (the frame's server list) as soon as it
// runs, before the frame's modules (mount.tsx) are parsed. The build adds the frame as a second
// module script of the page (vite.config.ts); the development server has only this entry.
import './frame/firstServerList';
import './index.css';

if (import.meta.env.DEV) void import('./mount');
