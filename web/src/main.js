import { isInShell, invoke } from './shell.js';

if (isInShell()) {
  invoke('preferences').then(() => {}, () => {});
}
