// The page-side shell interface comes first in the bundle, then the program.
import './shell.js';
import { startMonitor } from './monitor.js';

startMonitor();
