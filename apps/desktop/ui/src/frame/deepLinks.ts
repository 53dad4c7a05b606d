// Links the program was opened with (kolvex://join/<code>): the first link of
// a batch that the family join parser accepts opens the family screen.

import { isDesktop } from '../bridge/bridge';
import { deepLinkCurrent, onShellEvent } from '../bridge/commands';
import { navStore } from '../store/nav';

type JoinParser = (url: string) => string | null;
let parseJoin: JoinParser = () => null;

/** Family sharing installs its parser of join links here. */
export function setJoinLinkParser(p: JoinParser) {
  parseJoin = p;
}

export function handleLinks(urls: unknown): boolean {
  if (!Array.isArray(urls)) return false;
  for (const url of urls) {
    if (typeof url !== 'string') continue;
    let code: string | null = null;
    try {
      code = parseJoin(url);
    } catch {
      code = null;
    }
    if (code) {
      navStore.setState({ familyJoin: code });
      navStore.getState().openFamily('join');
      return true;
    }
  }
  return false;
}

export async function watchDeepLinks(): Promise<void> {
  if (!isDesktop()) return;
  try {
    handleLinks(await deepLinkCurrent());
    await onShellEvent<string[]>('deep-link://new-url', (urls) => handleLinks(urls));
  } catch {
    // No deep links this run.
  }
}
