// Which view the page shows and whether it is compact or paused. The page shell (views.js)
// changes it; the monitor and the stations only read it, so none of them imports the shell.
export const pageState = { view: 'monitor', compact: false, paused: false };

export const currentView = () => pageState.view;
export const isCompact = () => pageState.compact;
export const isPaused = () => pageState.paused;
export const monitorDrawable = () =>
  pageState.view === 'monitor' && !pageState.compact && !pageState.paused && !document.hidden;
export const isWifiStationShown = () => pageState.view === 'wifi' && !pageState.compact;
