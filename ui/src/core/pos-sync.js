// sync_pos as every screen runs it: the page's connection flag follows the run's outcome, and
// the page counts the runs that changed the local catalog.
import { invokeCommand, setForcedOffline } from './bridge.js';
import { errorText } from './format.js';

// The host's words when a run found no server (at the catalog request, or at the first sale).
const NO_SERVER = 'تعذّر الاتصال بالخادم';

let catalogChanges = 0;

// Goes up with every run that changed the local catalog: a screen that read the catalog at an
// earlier count shows an old one.
export function catalogVersion() {
  return catalogChanges;
}

export function foundNoServer(error) {
  return errorText(error).includes(NO_SERVER);
}

// Runs sync_pos. A run that answers its summary had its catalog request answered by the server
// (a refusal too): the page is online again. One that found no server turns it offline; other
// failures leave the flag as it was.
export async function syncPos() {
  let summary;
  try {
    summary = await invokeCommand('sync_pos');
  } catch (error) {
    if (foundNoServer(error)) setForcedOffline(true);
    throw error;
  }
  if (summary?.catalog_changed === true) catalogChanges += 1;
  setForcedOffline(false);
  return summary;
}
