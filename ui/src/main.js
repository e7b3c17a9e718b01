// The page's one module script: the bridge stops it at once when the root is missing,
// then the frame starts the user interface.
import './bridge.js';
import { startApp } from './frame.js';
import './pos.js';
import './sync.js';
import './reports.js';
import './invoices.js';
import './repairs.js';
import './support.js';
import './staff.js';
import './catalog.js';

startApp();
