// Every screen applies fixes through here, so each outcome is counted once.

import type { FixReply, FixRequest } from '../bridge/commands';
import { countEvent } from '../usage';
import { applyFixesService } from './run';

export async function applyFixes(requests: FixRequest[]): Promise<FixReply> {
  const reply = await applyFixesService(requests);
  for (const o of reply.outcomes) countEvent(o.ok ? 'fix_ok' : 'fix_fail', o.recipe_id);
  return reply;
}
