// Placeholder until the monitor view lands.
import { isInShell, invoke } from './shell.js';

export function startMonitor() {
  if (isInShell()) invoke('preferences').then(() => {}, () => {});
}
