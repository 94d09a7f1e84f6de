// Placeholder until the page-side shell interface lands.
export const isInShell = () => '__ORVEL_IPC__' in window;
export const invoke = (cmd, args = {}) => window.__ORVEL_IPC__.post({ cmd, args });
