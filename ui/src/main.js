// The page's one module script: the bridge stops it at once when the root is missing, every
// screen adds itself to the renderer table, then the frame starts the user interface.
import './core/bridge.js';
import { startApp } from './frame/frame.js';
import './screens/overview.js';
import './screens/pos.js';
import './screens/sync.js';
import './screens/reports.js';
import './screens/finance/invoices.js';
import './screens/finance/expenses.js';
import './screens/finance/card-recharges.js';
import './screens/repairs.js';
import './screens/support.js';
import './screens/staff.js';
import './screens/store/purchases.js';
import './screens/store/catalog.js';

startApp();
